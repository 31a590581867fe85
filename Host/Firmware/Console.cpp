#include "Firmware/Console.h"

#include "Firmware/ConsoleServices.h"
#include "Support/Describe.h"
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
      keep_(options.keep) {
  for (auto& output : outputs_) bindTextOutput(output.protocol, &output.mode);
  bindTextInput(input_);
}

std::optional<ConsoleId> Consoles::identify(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol) const {
  if (hasConOut_ && protocol == &outputs_[0].protocol) return ConsoleId::ConOut;
  if (protocol == &outputs_[1].protocol) return ConsoleId::StdErr;
  return std::nullopt;
}

EFI_STATUS Consoles::write(ConsoleId console, const CHAR16* text) {
  std::FILE* sink = outputs_[index(console)].sink;
  // Encoded as it is measured, so that a short line is read once; nothing
  // goes out before the NUL is found.
  char chunk[1024];
  const CHAR16* end = text;
  std::size_t encoded = sink ? encodeUtf8UntilNul(end, chunk) : 0;
  std::u16string_view whole(text, static_cast<std::size_t>(end - text));
  if (*end != u'\0') {
    const auto found = findImageString(text);
    if (!found) return EFI_INVALID_PARAMETER;
    whole = *found;
  }

  EFI_STATUS status = EFI_SUCCESS;
  if (console == ConsoleId::ConOut && failOutputCall_ && ++conOutCalls_ == *failOutputCall_) {
    status = EFI_DEVICE_ERROR;
  }
  if (status == EFI_SUCCESS && sink && !whole.empty()) {
    if (console == ConsoleId::StdErr) std::fflush(stdout);  // keep the order the image wrote in
    std::u16string_view rest = whole.substr(static_cast<std::size_t>(end - text));
    for (;;) {
      std::fwrite(chunk, 1, encoded, sink);
      if (rest.empty()) break;
      encoded = encodeUtf8(rest, chunk);
    }
    midLine_ = whole.back() != u'\n';
    if (console == ConsoleId::StdErr) std::fflush(sink);
  }
  if (keep_) writes_.push_back(ConsoleWrite{console, std::u16string(whole), status});
  return status;
}

std::string Consoles::text(ConsoleId console) const {
  std::string all;
  for (const auto& write : writes_) {
    if (write.console == console && write.status == EFI_SUCCESS) all += toUtf8(write.text);
  }
  return all;
}

}  // namespace host::fw
