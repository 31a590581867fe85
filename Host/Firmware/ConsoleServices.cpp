// A console behaves as an 80x25 text screen with one mode: the members other
// than OutputString keep the Mode fields true and check their arguments, but
// draw nothing, since the host's streams have no screen to clear or cursor to move.
#include "Firmware/ConsoleServices.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

#include <array>
#include <optional>

namespace host::fw {
namespace {

constexpr UINTN kValidAttributeBits = 0x7F;

// Each member's descriptor under the name of each console it can be called
// on: ConOut, StdErr, and a This that is no console of ours.
using PerConsole = std::array<TraceService, 3>;
#define HOST_CONSOLE_MEMBER(member, ...)                                                   \
  PerConsole {                                                                             \
    TraceService{"ConOut." #member, __VA_ARGS__}, TraceService{"StdErr." #member, __VA_ARGS__}, \
        TraceService{"SimpleTextOut." #member, __VA_ARGS__}                                \
  }
constexpr TraceField kThis{"This", show::pointer};
constexpr PerConsole kTextReset = HOST_CONSOLE_MEMBER(Reset, {kThis, {"ExtendedVerification", show::decimal}});
constexpr PerConsole kOutputString = HOST_CONSOLE_MEMBER(OutputString, {kThis, {"String", show::string}});
constexpr PerConsole kTestString = HOST_CONSOLE_MEMBER(TestString, {kThis, {"String", show::string}});
constexpr PerConsole kQueryMode = HOST_CONSOLE_MEMBER(
    QueryMode, {kThis, {"ModeNumber", show::decimal}, {"Columns", show::pointer}, {"Rows", show::pointer}});
constexpr PerConsole kSetMode = HOST_CONSOLE_MEMBER(SetMode, {kThis, {"ModeNumber", show::decimal}});
constexpr PerConsole kSetAttribute = HOST_CONSOLE_MEMBER(SetAttribute, {kThis, {"Attribute", show::hex}});
constexpr PerConsole kClearScreen = HOST_CONSOLE_MEMBER(ClearScreen, {kThis});
constexpr PerConsole kSetCursorPosition =
    HOST_CONSOLE_MEMBER(SetCursorPosition, {kThis, {"Column", show::decimal}, {"Row", show::decimal}});
constexpr PerConsole kEnableCursor = HOST_CONSOLE_MEMBER(EnableCursor, {kThis, {"Visible", show::decimal}});
#undef HOST_CONSOLE_MEMBER
constexpr TraceService kInputReset{"ConIn.Reset", {kThis, {"ExtendedVerification", show::decimal}}};
constexpr TraceService kReadKeyStroke{"ConIn.ReadKeyStroke", {kThis, {"Key", show::pointer}}};

// Traces one member call and hands back its status.
EFI_STATUS traced(std::optional<ConsoleId> console, const PerConsole& member, const TraceValues& arguments,
                  EFI_STATUS status) {
  const std::size_t index = !console ? 2 : *console == ConsoleId::ConOut ? 0 : 1;
  return activeFirmware().trace().record(member[index], arguments, status);
}

std::optional<ConsoleId> identify(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  return activeFirmware().consoles().identify(self);
}

EFI_STATUS EFIAPI textReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const auto console = identify(self);
  const TraceValues arguments{self, extendedVerification};
  if (!console) return traced(console, kTextReset, arguments, EFI_INVALID_PARAMETER);
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  return traced(console, kTextReset, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI outputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  Firmware& firmware = activeFirmware();
  const auto console = firmware.consoles().identify(self);
  const EFI_STATUS status = console && string ? firmware.consoles().write(*console, string) : EFI_INVALID_PARAMETER;
  return traced(console, kOutputString, {self, string}, status);
}

EFI_STATUS EFIAPI testString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  const auto console = identify(self);
  const bool valid = console && findImageString(string);
  return traced(console, kTestString, {self, string}, valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI queryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber, UINTN* columns, UINTN* rows) {
  const auto console = identify(self);
  const TraceValues arguments{self, modeNumber, columns, rows};
  if (!console || !columns || !rows) return traced(console, kQueryMode, arguments, EFI_INVALID_PARAMETER);
  if (modeNumber != 0) return traced(console, kQueryMode, arguments, EFI_UNSUPPORTED);
  *columns = kConsoleColumns;
  *rows = kConsoleRows;
  return traced(console, kQueryMode, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber) {
  const auto console = identify(self);
  const TraceValues arguments{self, modeNumber};
  if (!console) return traced(console, kSetMode, arguments, EFI_INVALID_PARAMETER);
  if (modeNumber != 0) return traced(console, kSetMode, arguments, EFI_UNSUPPORTED);
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  return traced(console, kSetMode, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  const auto console = identify(self);
  const TraceValues arguments{self, attribute};
  if (!console) return traced(console, kSetAttribute, arguments, EFI_INVALID_PARAMETER);
  if (attribute & ~kValidAttributeBits) return traced(console, kSetAttribute, arguments, EFI_UNSUPPORTED);
  activeFirmware().consoles().mode(*console).Attribute = static_cast<INT32>(attribute);
  return traced(console, kSetAttribute, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI clearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  const auto console = identify(self);
  if (!console) return traced(console, kClearScreen, {self}, EFI_INVALID_PARAMETER);
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  return traced(console, kClearScreen, {self}, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
  const auto console = identify(self);
  const TraceValues arguments{self, column, row};
  if (!console) return traced(console, kSetCursorPosition, arguments, EFI_INVALID_PARAMETER);
  if (column >= kConsoleColumns || row >= kConsoleRows) {
    return traced(console, kSetCursorPosition, arguments, EFI_UNSUPPORTED);
  }
  auto& mode = activeFirmware().consoles().mode(*console);
  mode.CursorColumn = static_cast<INT32>(column);
  mode.CursorRow = static_cast<INT32>(row);
  return traced(console, kSetCursorPosition, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI enableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
  const auto console = identify(self);
  if (!console) return traced(console, kEnableCursor, {self, visible}, EFI_INVALID_PARAMETER);
  activeFirmware().consoles().mode(*console).CursorVisible = visible ? TRUE : FALSE;
  return traced(console, kEnableCursor, {self, visible}, EFI_SUCCESS);
}

EFI_STATUS EFIAPI inputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const bool valid = self == activeFirmware().consoles().conIn();
  return activeFirmware().trace().record(kInputReset, {self, extendedVerification},
                                         valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// The host's standard input carries command lines, not keystrokes: no key is ever ready.
EFI_STATUS EFIAPI readKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  const bool valid = self == activeFirmware().consoles().conIn() && key;
  return activeFirmware().trace().record(kReadKeyStroke, {self, key}, valid ? EFI_NOT_READY : EFI_INVALID_PARAMETER);
}

}  // namespace

void bindTextOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_OUTPUT_MODE* mode) {
  protocol = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{textReset,  outputString,      testString,   queryMode, setMode,
                                             setAttribute, clearScreen, setCursorPosition, enableCursor, mode};
}

void bindTextInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol) {
  // No events exist on the host, so there is no WaitForKey event to give.
  protocol = EFI_SIMPLE_TEXT_INPUT_PROTOCOL{inputReset, readKeyStroke, nullptr};
}

}  // namespace host::fw
