// A console behaves as a text screen with the modes of kTextModes: the members
// other than OutputString keep the Mode fields true and check their arguments,
// and on a console that draws (a terminal, --console ansi) send the control
// sequences a firmware terminal console sends for them (Firmware/TerminalControl.h).
#include "Firmware/ConsoleServices.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

#include <array>
#include <iterator>
#include <optional>

namespace host::fw {
namespace {

constexpr UINTN kValidAttributeBits = 0x7F;

// Each member's descriptor under the name of each console it can be called
// on: ConOut, StdErr, and a This that is no console of ours.
using PerConsole = std::array<TraceService, 3>;
#define HOST_CONSOLE_MEMBER(member, ...)                                                                       \
  PerConsole {                                                                                                 \
    TraceService{"ConOut." #member, __VA_ARGS__}, TraceService{"StdErr." #member, __VA_ARGS__}, TraceService { \
      "SimpleTextOut." #member, __VA_ARGS__                                                                    \
    }                                                                                                          \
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
constexpr TraceService kReadKeyStroke{
    "ConIn.ReadKeyStroke", {kThis, {"Key", show::pointer}}, {{"ScanCode", show::hex}, {"UnicodeChar", show::hex}}};
constexpr TraceService kInputResetEx{"ConInEx.Reset", {kThis, {"ExtendedVerification", show::decimal}}};
constexpr TraceService kReadKeyStrokeEx{
    "ConInEx.ReadKeyStrokeEx",
    {kThis, {"KeyData", show::pointer}},
    {{"ScanCode", show::hex}, {"UnicodeChar", show::hex}, {"KeyShiftState", show::hex}, {"KeyToggleState", show::hex}}};
constexpr TraceService kSetState{"ConInEx.SetState", {kThis, {"KeyToggleState", show::pointer}}};
constexpr TraceService kRegisterKeyNotify{
    "ConInEx.RegisterKeyNotify",
    {kThis, {"KeyData", show::pointer}, {"KeyNotificationFunction", show::pointer}, {"NotifyHandle", show::pointer}},
    {{"*NotifyHandle", show::pointer}}};
constexpr TraceService kUnregisterKeyNotify{"ConInEx.UnregisterKeyNotify",
                                            {kThis, {"NotificationHandle", show::pointer}}};

// Traces one member call and hands back its status.
EFI_STATUS traced(std::optional<ConsoleId> console, const PerConsole& member, const TraceValues& arguments,
                  EFI_STATUS status) {
  const std::size_t index = !console ? 2 : *console == ConsoleId::ConOut ? 0 : 1;
  return activeFirmware().trace().record(member[index], arguments, status);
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
  const TraceValues arguments{self, extendedVerification};
  if (!console) return traced(console, kTextReset, arguments, EFI_INVALID_PARAMETER);
  auto& consoles = activeFirmware().consoles();
  auto& mode = consoles.mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  consoles.draw(*console, clearSequence());
  return traced(console, kTextReset, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI outputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  Firmware& firmware = activeFirmware();
  const auto console = firmware.consoles().identify(self);
  const EFI_STATUS status = console && string ? firmware.consoles().write(*console, string) : EFI_INVALID_PARAMETER;
  // Every Print makes this call: nothing is gathered for a trace nobody reads.
  if (!firmware.trace().read()) return status;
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
  const auto mode = offered(modeNumber);
  if (!mode) return traced(console, kQueryMode, arguments, EFI_UNSUPPORTED);
  *columns = mode->columns;
  *rows = mode->rows;
  return traced(console, kQueryMode, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber) {
  const auto console = identify(self);
  const TraceValues arguments{self, modeNumber};
  if (!console) return traced(console, kSetMode, arguments, EFI_INVALID_PARAMETER);
  if (!offered(modeNumber)) return traced(console, kSetMode, arguments, EFI_UNSUPPORTED);
  activeFirmware().consoles().setMode(*console, modeNumber);
  activeFirmware().consoles().draw(*console, clearSequence());
  return traced(console, kSetMode, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  const auto console = identify(self);
  const TraceValues arguments{self, attribute};
  if (!console) return traced(console, kSetAttribute, arguments, EFI_INVALID_PARAMETER);
  if (attribute & ~kValidAttributeBits) return traced(console, kSetAttribute, arguments, EFI_UNSUPPORTED);
  activeFirmware().consoles().mode(*console).Attribute = static_cast<INT32>(attribute);
  activeFirmware().consoles().draw(*console, attributeSequence(attribute));
  return traced(console, kSetAttribute, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI clearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  const auto console = identify(self);
  if (!console) return traced(console, kClearScreen, {self}, EFI_INVALID_PARAMETER);
  auto& consoles = activeFirmware().consoles();
  auto& mode = consoles.mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  consoles.draw(*console, clearSequence());
  return traced(console, kClearScreen, {self}, EFI_SUCCESS);
}

EFI_STATUS EFIAPI setCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
  const auto console = identify(self);
  const TraceValues arguments{self, column, row};
  if (!console) return traced(console, kSetCursorPosition, arguments, EFI_INVALID_PARAMETER);
  auto& consoles = activeFirmware().consoles();
  const TextMode size = consoles.screen(*console);
  if (column >= size.columns || row >= size.rows) {
    return traced(console, kSetCursorPosition, arguments, EFI_UNSUPPORTED);
  }
  auto& mode = consoles.mode(*console);
  mode.CursorColumn = static_cast<INT32>(column);
  mode.CursorRow = static_cast<INT32>(row);
  consoles.draw(*console, cursorSequence(column, row));
  return traced(console, kSetCursorPosition, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI enableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
  const auto console = identify(self);
  if (!console) return traced(console, kEnableCursor, {self, visible}, EFI_INVALID_PARAMETER);
  activeFirmware().consoles().mode(*console).CursorVisible = visible ? TRUE : FALSE;
  activeFirmware().consoles().draw(*console, cursorVisibleSequence(visible));
  return traced(console, kEnableCursor, {self, visible}, EFI_SUCCESS);
}

EFI_STATUS EFIAPI inputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const bool valid = self == activeFirmware().consoles().conIn();
  return activeFirmware().trace().record(kInputReset, {self, extendedVerification},
                                         valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// Keys come from the key source the platform was given, never from the host's
// standard input, which carries command lines.
EFI_STATUS EFIAPI readKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  auto& consoles = activeFirmware().consoles();
  auto& trace = activeFirmware().trace();
  if (self != consoles.conIn() || !key) return trace.record(kReadKeyStroke, {self, key}, EFI_INVALID_PARAMETER);
  const auto read = consoles.readKey();
  if (!read) return trace.record(kReadKeyStroke, {self, key}, EFI_NOT_READY);
  *key = read->key;
  return trace.record(kReadKeyStroke, {self, key}, EFI_SUCCESS, {read->key.ScanCode, read->key.UnicodeChar});
}

EFI_STATUS EFIAPI inputResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, BOOLEAN extendedVerification) {
  const bool valid = self == activeFirmware().consoles().conInEx();
  return activeFirmware().trace().record(kInputResetEx, {self, extendedVerification},
                                         valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// The keys of ReadKeyStroke, with the shift keys held and the toggle state.
EFI_STATUS EFIAPI readKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* keyData) {
  auto& consoles = activeFirmware().consoles();
  auto& trace = activeFirmware().trace();
  if (self != consoles.conInEx() || !keyData) {
    return trace.record(kReadKeyStrokeEx, {self, keyData}, EFI_INVALID_PARAMETER);
  }
  const auto read = consoles.readKey();
  if (!read) return trace.record(kReadKeyStrokeEx, {self, keyData}, EFI_NOT_READY);
  *keyData = EFI_KEY_DATA{read->key, {read->shiftState | EFI_SHIFT_STATE_VALID, consoles.toggleState()}};
  return trace.record(
      kReadKeyStrokeEx, {self, keyData}, EFI_SUCCESS,
      {read->key.ScanCode, read->key.UnicodeChar, keyData->KeyState.KeyShiftState, keyData->KeyState.KeyToggleState});
}

// The lock keys' state as the image sets it; a state without EFI_TOGGLE_STATE_VALID sets nothing.
EFI_STATUS EFIAPI setState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_TOGGLE_STATE* keyToggleState) {
  auto& consoles = activeFirmware().consoles();
  const TraceValues arguments{self, keyToggleState};
  if (self != consoles.conInEx() || !keyToggleState) {
    return activeFirmware().trace().record(kSetState, arguments, EFI_INVALID_PARAMETER);
  }
  if (!(*keyToggleState & EFI_TOGGLE_STATE_VALID))
    return activeFirmware().trace().record(kSetState, arguments, EFI_UNSUPPORTED);
  consoles.setToggleState(*keyToggleState);
  return activeFirmware().trace().record(kSetState, arguments, EFI_SUCCESS);
}

EFI_STATUS EFIAPI registerKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* keyData,
                                    EFI_KEY_NOTIFY_FUNCTION function, VOID** notifyHandle) {
  auto& consoles = activeFirmware().consoles();
  const TraceValues arguments{self, keyData, reinterpret_cast<VOID*>(function), notifyHandle};
  if (self != consoles.conInEx() || !keyData || !function || !notifyHandle) {
    return activeFirmware().trace().record(kRegisterKeyNotify, arguments, EFI_INVALID_PARAMETER);
  }
  *notifyHandle = consoles.registerKeyNotify(*keyData, function);
  return activeFirmware().trace().record(kRegisterKeyNotify, arguments, EFI_SUCCESS, {*notifyHandle});
}

EFI_STATUS EFIAPI unregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, VOID* notificationHandle) {
  auto& consoles = activeFirmware().consoles();
  const bool valid = self == consoles.conInEx() && consoles.unregisterKeyNotify(notificationHandle);
  return activeFirmware().trace().record(kUnregisterKeyNotify, {self, notificationHandle},
                                         valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

}  // namespace

void bindTextOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_OUTPUT_MODE* mode) {
  protocol = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{textReset,    outputString, testString,        queryMode,    setMode,
                                             setAttribute, clearScreen,  setCursorPosition, enableCursor, mode};
}

void bindTextInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL& ex) {
  // WaitForKey and WaitForKeyEx are set once the firmware's events exist.
  protocol = EFI_SIMPLE_TEXT_INPUT_PROTOCOL{inputReset, readKeyStroke, nullptr};
  ex = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL{inputResetEx, readKeyStrokeEx,   nullptr,
                                         setState,     registerKeyNotify, unregisterKeyNotify};
}

}  // namespace host::fw
