#include "Firmware/Console.h"

#include "Firmware/ConsoleServices.h"
#include "Support/Utf.h"

namespace host::fw {
namespace {

constexpr INT32 kLightGrayOnBlack = 0x07;

EFI_SIMPLE_TEXT_OUTPUT_MODE initialMode() {
  return EFI_SIMPLE_TEXT_OUTPUT_MODE{1, 0, kLightGrayOnBlack, 0, 0, TRUE};
}

}  // namespace

Consoles::Consoles(const ConsoleOptions& options)
    : outputs_{{{}, initialMode(), options.echo ? stdout : nullptr}, {{}, initialMode(), options.echo ? stderr : nullptr}},
      input_{},
      hasConOut_(options.conOut),
      hasConIn_(options.conIn),
      failOutputCall_(options.failOutputCall),
      failOutputStatus_(options.failOutputStatus),
      keep_(options.keep) {
  for (auto& output : outputs_) bindTextOutput(output.protocol, &output.mode);
  bindTextInput(input_);
}

std::optional<ConsoleId> Consoles::identify(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol) const {
  if (hasConOut_ && protocol == &outputs_[0].protocol) return ConsoleId::ConOut;
  if (protocol == &outputs_[1].protocol) return ConsoleId::StdErr;
  return std::nullopt;
}

EFI_STATUS Consoles::write(ConsoleId console, std::u16string_view text) {
  EFI_STATUS status = EFI_SUCCESS;
  if (console == ConsoleId::ConOut && failOutputCall_ && ++conOutCalls_ == *failOutputCall_) {
    status = failOutputStatus_;
  }
  if (!EFI_ERROR(status) && sinks_[index(console)]) return sinks_[index(console)]->write(text);
  if (!EFI_ERROR(status)) {
    if (std::FILE* sink = outputs_[index(console)].sink) {
      const std::string utf8 = toUtf8(text);
      if (console == ConsoleId::StdErr) std::fflush(stdout);  // keep the order the image wrote in
      std::fwrite(utf8.data(), 1, utf8.size(), sink);
      if (!utf8.empty()) midLine_ = utf8.back() != '\n';
      if (console == ConsoleId::StdErr) std::fflush(sink);
    }
  }
  if (keep_) writes_.push_back(ConsoleWrite{console, std::u16string(text), status});
  return status;
}

std::string Consoles::text(ConsoleId console) const {
  std::string all;
  for (const auto& write : writes_) {
    if (write.console == console && !EFI_ERROR(write.status)) all += toUtf8(write.text);
  }
  return all;
}

}  // namespace host::fw
