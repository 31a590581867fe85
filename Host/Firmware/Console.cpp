#include "Firmware/Console.h"

#include "Firmware/ConsoleServices.h"
#include "Support/Utf.h"

#include <algorithm>
#include <iterator>

namespace host::fw {
namespace {

constexpr INT32 kLightGrayOnBlack = 0x07;

EFI_SIMPLE_TEXT_OUTPUT_MODE initialMode() {
  return EFI_SIMPLE_TEXT_OUTPUT_MODE{static_cast<INT32>(std::size(kTextModes)), 0, kLightGrayOnBlack, 0, 0, TRUE};
}

// Where the cursor stands after `text`, on a screen that scrolls at its bottom line.
void advanceCursor(EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, std::u16string_view text) {
  const TextMode size = kTextModes[mode.Mode];
  const auto columns = static_cast<INT32>(size.columns);
  const auto lastRow = static_cast<INT32>(size.rows) - 1;
  for (const CHAR16 unit : text) {
    if (unit == u'\r') {
      mode.CursorColumn = 0;
    } else if (unit == u'\n') {
      mode.CursorRow = std::min(mode.CursorRow + 1, lastRow);
    } else if (unit == u'\b') {
      mode.CursorColumn = std::max(mode.CursorColumn - 1, 0);
    } else if (++mode.CursorColumn == columns) {
      mode.CursorColumn = 0;
      mode.CursorRow = std::min(mode.CursorRow + 1, lastRow);
    }
  }
}

}  // namespace

Consoles::Consoles(const ConsoleOptions& options)
    : outputs_{{{}, initialMode(), options.echo ? stdout : nullptr}, {{}, initialMode(), options.echo ? stderr : nullptr}},
      input_{},
      hasConOut_(options.conOut),
      hasConIn_(options.conIn),
      failOutputCall_(options.failOutputCall),
      failOutputStatus_(options.failOutputStatus),
      keep_(options.keep),
      keys_(options.keys) {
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
  if (!EFI_ERROR(status)) {
    if (std::FILE* sink = outputs_[index(console)].sink) {
      const std::string utf8 = toUtf8(text);
      if (console == ConsoleId::StdErr) std::fflush(stdout);  // keep the order the image wrote in
      std::fwrite(utf8.data(), 1, utf8.size(), sink);
      if (!utf8.empty()) midLine_ = utf8.back() != '\n';
      if (console == ConsoleId::StdErr) std::fflush(sink);
    }
    advanceCursor(outputs_[index(console)].mode, text);
  }
  if (keep_) writes_.push_back(ConsoleWrite{console, std::u16string(text), status});
  return status;
}

std::optional<EFI_INPUT_KEY> Consoles::readKey() {
  if (!keyWaiting()) return std::nullopt;
  const CHAR16 unit = keys_[nextKey_++];
  // Enter gives a carriage return, as a real keyboard does.
  return EFI_INPUT_KEY{0, unit == u'\n' ? u'\r' : unit};
}

std::string Consoles::text(ConsoleId console) const {
  std::string all;
  for (const auto& write : writes_) {
    if (write.console == console && !EFI_ERROR(write.status)) all += toUtf8(write.text);
  }
  return all;
}

}  // namespace host::fw
