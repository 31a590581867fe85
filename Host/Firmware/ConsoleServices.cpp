// A console behaves as a text screen with the modes of kTextModes: the members
// other than OutputString keep the Mode fields true and check their arguments,
// but draw nothing, since the host's streams have no screen to clear or cursor to move.
#include "Firmware/ConsoleServices.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

#include <iterator>
#include <string>
#include <string_view>

namespace host::fw {
namespace {

constexpr UINTN kValidAttributeBits = 0x7F;

std::string_view consoleName(std::optional<ConsoleId> console) {
  if (!console) return "SimpleTextOut";  // a This that is no console of ours
  return *console == ConsoleId::ConOut ? "ConOut" : "StdErr";
}

// Traces one member call and hands back its status.
EFI_STATUS traced(std::optional<ConsoleId> console, const char* member, std::string arguments, EFI_STATUS status) {
  activeFirmware().trace().record(concat({consoleName(console), ".", member}), std::move(arguments), status);
  return status;
}

// The mode with this number, if the console offers it.
std::optional<TextMode> offered(UINTN modeNumber) {
  if (modeNumber >= std::size(kTextModes) || kTextModes[modeNumber].columns == 0) return std::nullopt;
  return kTextModes[modeNumber];
}

std::optional<ConsoleId> identify(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  return activeFirmware().consoles().identify(self);
}

EFI_STATUS EFIAPI textReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self) + ", ExtendedVerification=" + std::to_string(extendedVerification);
  if (!console) return traced(console, "Reset", arguments, EFI_INVALID_PARAMETER);
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  return traced(console, "Reset", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI outputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  const auto console = identify(self);
  // Read once: the trace shows the very text that is written.
  auto text = readImageString(string);
  std::string arguments = concat({"This=", pointer(self), ", String=", imageStringText(string, text)});
  if (!console || !text) return traced(console, "OutputString", std::move(arguments), EFI_INVALID_PARAMETER);
  return traced(console, "OutputString", std::move(arguments),
                activeFirmware().consoles().write(*console, std::move(*text)));
}

EFI_STATUS EFIAPI testString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self) + ", String=" + imageStringText(string);
  const bool valid = console && readImageString(string);
  return traced(console, "TestString", arguments, valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI queryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber, UINTN* columns, UINTN* rows) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self) + ", ModeNumber=" + std::to_string(modeNumber) +
                                ", Columns=" + pointer(columns) + ", Rows=" + pointer(rows);
  if (!console || !columns || !rows) return traced(console, "QueryMode", arguments, EFI_INVALID_PARAMETER);
  const auto mode = offered(modeNumber);
  if (!mode) return traced(console, "QueryMode", arguments, EFI_UNSUPPORTED);
  *columns = mode->columns;
  *rows = mode->rows;
  return traced(console, "QueryMode", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self) + ", ModeNumber=" + std::to_string(modeNumber);
  if (!console) return traced(console, "SetMode", arguments, EFI_INVALID_PARAMETER);
  if (!offered(modeNumber)) return traced(console, "SetMode", arguments, EFI_UNSUPPORTED);
  // A new mode starts on a cleared screen.
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.Mode = static_cast<INT32>(modeNumber);
  mode.CursorColumn = mode.CursorRow = 0;
  return traced(console, "SetMode", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self) + ", Attribute=" + hex(attribute);
  if (!console) return traced(console, "SetAttribute", arguments, EFI_INVALID_PARAMETER);
  if (attribute & ~kValidAttributeBits) return traced(console, "SetAttribute", arguments, EFI_UNSUPPORTED);
  activeFirmware().consoles().mode(*console).Attribute = static_cast<INT32>(attribute);
  return traced(console, "SetAttribute", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI clearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self);
  if (!console) return traced(console, "ClearScreen", arguments, EFI_INVALID_PARAMETER);
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  return traced(console, "ClearScreen", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
  const auto console = identify(self);
  const std::string arguments =
      "This=" + pointer(self) + ", Column=" + std::to_string(column) + ", Row=" + std::to_string(row);
  if (!console) return traced(console, "SetCursorPosition", arguments, EFI_INVALID_PARAMETER);
  auto& mode = activeFirmware().consoles().mode(*console);
  const TextMode size = kTextModes[mode.Mode];
  if (column >= size.columns || row >= size.rows) {
    return traced(console, "SetCursorPosition", arguments, EFI_UNSUPPORTED);
  }
  mode.CursorColumn = static_cast<INT32>(column);
  mode.CursorRow = static_cast<INT32>(row);
  return traced(console, "SetCursorPosition", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI enableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
  const auto console = identify(self);
  const std::string arguments = "This=" + pointer(self) + ", Visible=" + std::to_string(visible);
  if (!console) return traced(console, "EnableCursor", arguments, EFI_INVALID_PARAMETER);
  activeFirmware().consoles().mode(*console).CursorVisible = visible ? TRUE : FALSE;
  return traced(console, "EnableCursor", arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI inputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const bool valid = self == activeFirmware().consoles().conIn();
  activeFirmware().trace().record(
      "ConIn.Reset", "This=" + pointer(self) + ", ExtendedVerification=" + std::to_string(extendedVerification),
      valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
  return valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Keys come from the key source the platform was given, never from the host's
// standard input, which carries command lines.
EFI_STATUS EFIAPI readKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  auto& consoles = activeFirmware().consoles();
  std::string arguments = "This=" + pointer(self) + ", Key=" + pointer(key);
  if (self != consoles.conIn() || !key) {
    activeFirmware().trace().record("ConIn.ReadKeyStroke", std::move(arguments), EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  const auto read = consoles.readKey();
  if (!read) {
    activeFirmware().trace().record("ConIn.ReadKeyStroke", std::move(arguments), EFI_NOT_READY);
    return EFI_NOT_READY;
  }
  *key = *read;
  activeFirmware().trace().record("ConIn.ReadKeyStroke", std::move(arguments), EFI_SUCCESS,
                                  "ScanCode=" + hex(read->ScanCode) + ", UnicodeChar=" + hex(read->UnicodeChar));
  return EFI_SUCCESS;
}

}  // namespace

void bindTextOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_OUTPUT_MODE* mode) {
  protocol = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{textReset,  outputString,      testString,   queryMode, setMode,
                                             setAttribute, clearScreen, setCursorPosition, enableCursor, mode};
}

void bindTextInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol) {
  // WaitForKey is set once the firmware's events exist.
  protocol = EFI_SIMPLE_TEXT_INPUT_PROTOCOL{inputReset, readKeyStroke, nullptr};
}

}  // namespace host::fw
