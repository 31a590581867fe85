// A console behaves as a text screen with the modes of kTextModes: the members
// other than OutputString keep the Mode fields true and check their arguments,
// and on a console that draws (a terminal, --console ansi) send the control
// sequences a firmware terminal console sends for them (Firmware/TerminalControl.h).
// The members of the text output and input protocols are rows (ServiceTable.h),
// each call recorded with TextOutputCall, ConInCall or ConInExCall.
#include "Firmware/ConsoleServices.h"

#include "Active.h"
#include "Firmware/BootServicesGone.h"
#include "Firmware/Firmware.h"
#include "Firmware/TracedCall.h"
#include "Support/Describe.h"

#include <iterator>
#include <optional>
#include <span>

namespace host::fw {
namespace {

// Attribute bits a console accepts: foreground colour in bits 0 to 3, background in bits 4 to 6.
// 0x1F passes, while 0x80 has a bit outside the mask and setAttribute answers EFI_UNSUPPORTED.
constexpr UINTN kValidAttributeBits = 0x7F;

// Declared ahead because the rows below take these functions' addresses, while the definitions
// further down use the call types built from those rows. The rows therefore have to stand between
// the two.
EFI_STATUS EFIAPI textReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN extendedVerification);
EFI_STATUS EFIAPI outputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string);
EFI_STATUS EFIAPI testString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string);
EFI_STATUS EFIAPI queryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber, UINTN* columns, UINTN* rows);
EFI_STATUS EFIAPI setMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber);
EFI_STATUS EFIAPI setAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute);
EFI_STATUS EFIAPI clearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self);
EFI_STATUS EFIAPI setCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row);
EFI_STATUS EFIAPI enableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible);
EFI_STATUS EFIAPI inputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN extendedVerification);
EFI_STATUS EFIAPI readKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key);
EFI_STATUS EFIAPI inputResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, BOOLEAN extendedVerification);
EFI_STATUS EFIAPI readKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* keyData);
EFI_STATUS EFIAPI setState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_TOGGLE_STATE* keyToggleState);
EFI_STATUS EFIAPI registerKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* keyData,
                                    EFI_KEY_NOTIFY_FUNCTION function, VOID** notifyHandle);
EFI_STATUS EFIAPI unregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, VOID* notificationHandle);

using TextOut = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
using TextIn = EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
using TextInEx = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;
// The first argument of each member here, shown as an address since it may point at no console of
// ours.
constexpr TraceField kThis{"This", show::pointer};

// One set of rows for every text output: each is traced under the name of the
// console it was called on, ConOut or StdErr, or SimpleTextOut for a This
// that is no console of ours. OutputString has no barrier: every Print makes
// it, and it allocates nothing.
// clang-format off
constexpr ServiceRow<TextOut> kTextOutputRows[] = {
    {HOST_SERVICE(TextOut, Reset, textReset), {kThis, {"ExtendedVerification", show::decimal}}},
    {HOST_UNGUARDED_SERVICE(TextOut, OutputString, outputString), {kThis, {"String", show::string}}},
    {HOST_SERVICE(TextOut, TestString, testString), {kThis, {"String", show::string}}},
    {HOST_SERVICE(TextOut, QueryMode, queryMode),
     {kThis, {"ModeNumber", show::decimal}, {"Columns", show::pointer}, {"Rows", show::pointer}}},
    {HOST_SERVICE(TextOut, SetMode, setMode), {kThis, {"ModeNumber", show::decimal}}},
    {HOST_SERVICE(TextOut, SetAttribute, setAttribute), {kThis, {"Attribute", show::hex}}},
    {HOST_SERVICE(TextOut, ClearScreen, clearScreen), {kThis}},
    {HOST_SERVICE(TextOut, SetCursorPosition, setCursorPosition),
     {kThis, {"Column", show::decimal}, {"Row", show::decimal}}},
    {HOST_SERVICE(TextOut, EnableCursor, enableCursor), {kThis, {"Visible", show::decimal}}},
};
// Three tables over the same rows, differing only in the name they are traced under. As the order
// is the same, a member's index in one table is its index in the others, which TextOutputCall
// relies on.
constexpr auto kConOutServices = serviceTable<TextOut>("ConOut", kTextOutputRows);
constexpr auto kStdErrServices = serviceTable<TextOut>("StdErr", kTextOutputRows);
constexpr auto kTextOutServices = serviceTable<TextOut>("SimpleTextOut", kTextOutputRows);

// WaitForKey and WaitForKeyEx are events, set once the firmware's events exist.
constexpr auto kConInServices = serviceTable<TextIn>("ConIn", {
    {HOST_SERVICE(TextIn, Reset, inputReset), {kThis, {"ExtendedVerification", show::decimal}}},
    {HOST_SERVICE(TextIn, ReadKeyStroke, readKeyStroke), {kThis, {"Key", show::pointer}},
     {{"ScanCode", show::hex}, {"UnicodeChar", show::hex}}},
});
// The first two rows are the members before the WaitForKeyEx event in the protocol, the rest those
// after it. The static_assert below splits the rows at that point.
constexpr auto kConInExServices = serviceTable<TextInEx>("ConInEx", {
    {HOST_SERVICE(TextInEx, Reset, inputResetEx), {kThis, {"ExtendedVerification", show::decimal}}},
    {HOST_SERVICE(TextInEx, ReadKeyStrokeEx, readKeyStrokeEx), {kThis, {"KeyData", show::pointer}},
     {{"ScanCode", show::hex}, {"UnicodeChar", show::hex}, {"KeyShiftState", show::hex}, {"KeyToggleState", show::hex}}},
    {HOST_SERVICE(TextInEx, SetState, setState), {kThis, {"KeyToggleState", show::pointer}}},
    {HOST_SERVICE(TextInEx, RegisterKeyNotify, registerKeyNotify),
     {kThis, {"KeyData", show::pointer}, {"KeyNotificationFunction", show::pointer}, {"NotifyHandle", show::pointer}},
     {{"*NotifyHandle", show::pointer}}},
    {HOST_SERVICE(TextInEx, UnregisterKeyNotify, unregisterKeyNotify), {kThis, {"NotificationHandle", show::pointer}}},
});
// clang-format on
static_assert(coversSlots(kConOutServices.rows, offsetof(TextOut, Reset), offsetof(TextOut, Mode)),
              "every EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL member is listed once, in table order");
// The range ends at WaitForKey, as the event is the protocol's last member and holds no function.
static_assert(coversSlots(kConInServices.rows, offsetof(TextIn, Reset), offsetof(TextIn, WaitForKey)),
              "every EFI_SIMPLE_TEXT_INPUT_PROTOCOL member but its event is listed once, in table order");
// WaitForKeyEx lies between ReadKeyStrokeEx and SetState, so the slots are checked in two ranges:
// two rows up to the event, the others from SetState to the end of the struct. A row moved across
// the event needs the split at 2 changed with it.
static_assert(coversSlots(std::span(kConInExServices.rows).first(2), offsetof(TextInEx, Reset),
                          offsetof(TextInEx, WaitForKeyEx)) &&
                  coversSlots(std::span(kConInExServices.rows).subspan(2), offsetof(TextInEx, SetState),
                              sizeof(TextInEx)),
              "every EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL member but its event is listed once, in table order");

// The record of a text output member's call, under the name of the console it was called on.
template <MemberName Member>
using TextOutputCall =
    InstanceCall<kConOutServices.index(Member.view()), kConOutServices, kStdErrServices, kTextOutServices>;
// The member's name becomes its row index at compile time, so a call finds its row without a
// search. Reset is in both input tables, so each table has its own alias.
template <MemberName Member>
using ConInCall = TracedCall<kConInServices, kConInServices.index(Member.view())>;
template <MemberName Member>
using ConInExCall = TracedCall<kConInExServices, kConInExServices.index(Member.view())>;

// Which of TextOutputCall's instances a call was made on.
std::size_t instanceOf(std::optional<ConsoleId> console) {
  // The numbers follow the order of the tables given to InstanceCall: 0 is ConOut, 1 is StdErr, 2
  // is SimpleTextOut for an unknown This.
  return !console ? 2 : *console == ConsoleId::ConOut ? 0 : 1;
}

// The mode with this number, if the console offers it.
std::optional<TextMode> offered(ConsoleId console, UINTN modeNumber) {
  // The number comes from the image, so its range is checked before it is used as an index. With
  // the three entries of kTextModes, 3 is out of range and 1 is the absent mode with zero columns;
  // both give nothing.
  if (modeNumber >= std::size(kTextModes) || kTextModes[modeNumber].columns == 0) return std::nullopt;
  // Only ConOut is drawn on a graphics screen, so StdErr keeps modes 0 and 2 whatever the screen
  // holds. offers() indexes kTextModes unchecked and has to come after the range check.
  if (console == ConsoleId::ConOut && !activeFirmware().consoles().offers(modeNumber)) return std::nullopt;
  return kTextModes[modeNumber];
}

// Compares addresses and never reads through `self`, so a null or foreign pointer just gives no
// console.
std::optional<ConsoleId> identify(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  return activeFirmware().consoles().identify(self);
}

// Homes the cursor and clears the screen. Text mode, attribute and cursor visibility stay as they
// were, and extendedVerification goes into the record only.
EFI_STATUS EFIAPI textReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const auto console = identify(self);
  // Made before the arguments are checked, so that a refused call is recorded as well, with its
  // status.
  const TextOutputCall<"Reset"> call(instanceOf(console), self, extendedVerification);
  if (!console) return call.returns(EFI_INVALID_PARAMETER);
  auto& consoles = activeFirmware().consoles();
  auto& mode = consoles.mode(*console);
  mode.CursorColumn = mode.CursorRow = 0;
  // Drawn after the Mode fields are set: with a graphics screen, draw() hands it this same mode,
  // which must already hold the new cursor position.
  consoles.draw(*console, clearSequence());
  return call.returns(EFI_SUCCESS);
}

// Unlike the other members, this one does its work first and builds the record afterwards, and
// only if the trace is read.
EFI_STATUS EFIAPI outputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  Firmware& firmware = activeFirmware();
  const auto console = firmware.consoles().identify(self);
  // write() reads the text at once, so a null string is turned away here. Its status passes
  // through unchanged, be it an injected error or warning or the answer of a redirected console's
  // sink.
  const EFI_STATUS status = console && string ? firmware.consoles().write(*console, string) : EFI_INVALID_PARAMETER;
  // Every Print makes this call: nothing is gathered for a trace nobody reads.
  if (!firmware.trace().read()) return status;
  return TextOutputCall<"OutputString">(instanceOf(console), self, string).returns(status);
}

// A string passes if its NUL is found, by the same search write() falls back on for text its
// buffer did not take whole. No unit is checked for a glyph.
EFI_STATUS EFIAPI testString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string) {
  const auto console = identify(self);
  const TextOutputCall<"TestString"> call(instanceOf(console), self, string);
  return call.returns(console && findImageString(string) ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// Mode 2 gives 100 columns and 31 rows, mode 1 EFI_UNSUPPORTED. The two outputs are written only
// on success.
EFI_STATUS EFIAPI queryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber, UINTN* columns, UINTN* rows) {
  const auto console = identify(self);
  const TextOutputCall<"QueryMode"> call(instanceOf(console), self, modeNumber, columns, rows);
  // Bad pointers are reported ahead of a bad mode number, so a null `columns` with mode 1 is
  // EFI_INVALID_PARAMETER.
  if (!console || !columns || !rows) return call.returns(EFI_INVALID_PARAMETER);
  const auto mode = offered(*console, modeNumber);
  if (!mode) return call.returns(EFI_UNSUPPORTED);
  *columns = mode->columns;
  *rows = mode->rows;
  return call.returns(EFI_SUCCESS);
}

EFI_STATUS EFIAPI setMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber) {
  const auto console = identify(self);
  const TextOutputCall<"SetMode"> call(instanceOf(console), self, modeNumber);
  if (!console) return call.returns(EFI_INVALID_PARAMETER);
  // Has to come before Consoles::setMode, which takes the number as an index into kTextModes
  // without checking it.
  if (!offered(*console, modeNumber)) return call.returns(EFI_UNSUPPORTED);
  // Also puts the cursor at 0,0 and switches the size that setCursorPosition checks against, so
  // the clearing below is drawn in the new mode.
  activeFirmware().consoles().setMode(*console, modeNumber);
  activeFirmware().consoles().draw(*console, clearSequence());
  return call.returns(EFI_SUCCESS);
}

EFI_STATUS EFIAPI setAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
  const auto console = identify(self);
  const TextOutputCall<"SetAttribute"> call(instanceOf(console), self, attribute);
  if (!console) return call.returns(EFI_INVALID_PARAMETER);
  // Refused before anything changes: for 0x9F the bit 0x80 is left over, and the current attribute
  // stays.
  if (attribute & ~kValidAttributeBits) return call.returns(EFI_UNSUPPORTED);
  // Kept even where nothing is drawn, as the image may read it back from Mode. At most 0x7F, the
  // value always fits an INT32.
  activeFirmware().consoles().mode(*console).Attribute = static_cast<INT32>(attribute);
  activeFirmware().consoles().draw(*console, attributeSequence(attribute));
  return call.returns(EFI_SUCCESS);
}

// The same effect as Reset, recorded under its own name: the cursor goes home, while mode and
// attribute stay.
EFI_STATUS EFIAPI clearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
  const auto console = identify(self);
  const TextOutputCall<"ClearScreen"> call(instanceOf(console), self);
  if (!console) return call.returns(EFI_INVALID_PARAMETER);
  auto& consoles = activeFirmware().consoles();
  auto& mode = consoles.mode(*console);
  // Set before drawing, as in textReset, since a graphics screen is given these fields.
  mode.CursorColumn = mode.CursorRow = 0;
  consoles.draw(*console, clearSequence());
  return call.returns(EFI_SUCCESS);
}

EFI_STATUS EFIAPI setCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
  const auto console = identify(self);
  const TextOutputCall<"SetCursorPosition"> call(instanceOf(console), self, column, row);
  if (!console) return call.returns(EFI_INVALID_PARAMETER);
  auto& consoles = activeFirmware().consoles();
  // The size the host last set, not one looked up through Mode.Mode, which the image can
  // overwrite.
  const TextMode size = consoles.screen(*console);
  // Positions count from 0: in 80x25 the last cell is column 79, row 24, and column 80 is refused.
  // A negative number from the image arrives as a huge unsigned one and fails here too, so the
  // casts below lose nothing.
  if (column >= size.columns || row >= size.rows) return call.returns(EFI_UNSUPPORTED);
  auto& mode = consoles.mode(*console);
  mode.CursorColumn = static_cast<INT32>(column);
  mode.CursorRow = static_cast<INT32>(row);
  consoles.draw(*console, cursorSequence(column, row));
  return call.returns(EFI_SUCCESS);
}

EFI_STATUS EFIAPI enableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
  const auto console = identify(self);
  const TextOutputCall<"EnableCursor"> call(instanceOf(console), self, visible);
  if (!console) return call.returns(EFI_INVALID_PARAMETER);
  // Any nonzero BOOLEAN is stored as TRUE, so that an image comparing the field with TRUE sees
  // what it set.
  activeFirmware().consoles().mode(*console).CursorVisible = visible ? TRUE : FALSE;
  activeFirmware().consoles().draw(*console, cursorVisibleSequence(visible));
  return call.returns(EFI_SUCCESS);
}

// The key queue is not touched: keys waiting before a reset can still be read after it.
EFI_STATUS EFIAPI inputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN extendedVerification) {
  const ConInCall<"Reset"> call(self, extendedVerification);
  return call.returns(self == activeFirmware().consoles().conIn() ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// Keys come from the key source the platform was given, never from the host's
// standard input, which carries command lines.
EFI_STATUS EFIAPI readKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  const ConInCall<"ReadKeyStroke"> call(self, key);
  auto& consoles = activeFirmware().consoles();
  // Checked before readKey(), which consumes a key and runs notify functions; a refused call must
  // do neither.
  if (self != consoles.conIn() || !key) return call.returns(EFI_INVALID_PARAMETER);
  // The notify functions registered for the key are image code and have run by the time this
  // returns.
  const auto read = consoles.readKey();
  // Also the answer when the look met a pause: keyWaiting() steps past it and reports no key, so a
  // later call may find the key behind it.
  if (!read) return call.returns(EFI_NOT_READY);
  *key = read->key;
  // The values after the status fill the row's result fields in their order, ScanCode then
  // UnicodeChar.
  return call.returns(EFI_SUCCESS, read->key.ScanCode, read->key.UnicodeChar);
}

EFI_STATUS EFIAPI inputResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, BOOLEAN extendedVerification) {
  const ConInExCall<"Reset"> call(self, extendedVerification);
  return call.returns(self == activeFirmware().consoles().conInEx() ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// The keys of ReadKeyStroke, with the shift keys held and the toggle state.
EFI_STATUS EFIAPI readKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* keyData) {
  const ConInExCall<"ReadKeyStrokeEx"> call(self, keyData);
  auto& consoles = activeFirmware().consoles();
  if (self != consoles.conInEx() || !keyData) return call.returns(EFI_INVALID_PARAMETER);
  // Takes from the same queue as ReadKeyStroke, so a key read through one protocol is gone for the
  // other. The toggle state is fetched after this, so a change made by a notify function shows in
  // the key's data.
  const auto read = consoles.readKey();
  if (!read) return call.returns(EFI_NOT_READY);
  *keyData = EFI_KEY_DATA{read->key, {read->shiftState | EFI_SHIFT_STATE_VALID, consoles.toggleState()}};
  return call.returns(EFI_SUCCESS, read->key.ScanCode, read->key.UnicodeChar, keyData->KeyState.KeyShiftState,
                      keyData->KeyState.KeyToggleState);
}

// The lock keys' state as the image sets it; a state without EFI_TOGGLE_STATE_VALID sets nothing.
EFI_STATUS EFIAPI setState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_TOGGLE_STATE* keyToggleState) {
  const ConInExCall<"SetState"> call(self, keyToggleState);
  auto& consoles = activeFirmware().consoles();
  if (self != consoles.conInEx() || !keyToggleState) return call.returns(EFI_INVALID_PARAMETER);
  // The flag is 0x80: 0x84 sets caps lock, while 0x04 alone is refused and the old state stays.
  if (!(*keyToggleState & EFI_TOGGLE_STATE_VALID)) return call.returns(EFI_UNSUPPORTED);
  // Stored whole, flag included, since readKey() and ReadKeyStrokeEx hand the value out as it is.
  consoles.setToggleState(*keyToggleState);
  return call.returns(EFI_SUCCESS);
}

// The handle is the address of the registration Consoles keeps. Registering the same key, state
// and function again gives the same handle, so a single UnregisterKeyNotify ends both.
EFI_STATUS EFIAPI registerKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* keyData,
                                    EFI_KEY_NOTIFY_FUNCTION function, VOID** notifyHandle) {
  // The function is cast to a data pointer to be shown as an address, like the row's other
  // arguments.
  const ConInExCall<"RegisterKeyNotify"> call(self, keyData, reinterpret_cast<VOID*>(function), notifyHandle);
  auto& consoles = activeFirmware().consoles();
  if (self != consoles.conInEx() || !keyData || !function || !notifyHandle) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  *notifyHandle = consoles.registerKeyNotify(*keyData, function);
  return call.returns(EFI_SUCCESS, *notifyHandle);
}

EFI_STATUS EFIAPI unregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, VOID* notificationHandle) {
  const ConInExCall<"UnregisterKeyNotify"> call(self, notificationHandle);
  auto& consoles = activeFirmware().consoles();
  // A foreign This stops before the removal, so nothing is unregistered for it. The handle is only
  // compared with those kept, never followed, so a null or already removed one is simply not
  // found.
  const bool valid = self == consoles.conInEx() && consoles.unregisterKeyNotify(notificationHandle);
  return call.returns(valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

}  // namespace

// StdErr is bound with ConOut's table too: the functions are the same, and each call tells its
// console from This. `mode` is kept as a pointer, so it has to live as long as the protocol.
void bindTextOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_OUTPUT_MODE* mode) {
  bindTable<kConOutServices>(protocol);
  protocol.Mode = mode;
}

// Fills the function slots only; the two events are put in later through Consoles::setWaitForKey.
void bindTextInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL& ex) {
  bindTable<kConInServices>(protocol);
  bindTable<kConInExServices>(ex);
}

// Replaces only the slots the rows list, so the Mode pointers and the key events stay in place.
// ConOut and ConIn may be absent and are then passed over; StdErr is always there.
void goneConsoles(Consoles& consoles) {
  if (TextOut* conOut = consoles.conOut()) fillWithGoneStubs<kConOutServices>(*conOut);
  // Here StdErr needs its own table, unlike in bindTextOutput: a gone stub takes its name from the
  // table at compile time and never looks at This.
  fillWithGoneStubs<kStdErrServices>(*consoles.stdErr());
  if (TextIn* conIn = consoles.conIn()) fillWithGoneStubs<kConInServices>(*conIn);
  if (TextInEx* conInEx = consoles.conInEx()) fillWithGoneStubs<kConInExServices>(*conInEx);
}

// ConOut's rows serve for StdErr as well, since both are bound from them.
std::vector<SlotState> slotStates(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol) {
  return slotStatesOf<kConOutServices>(protocol);
}
std::vector<SlotState> slotStates(const EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol) {
  return slotStatesOf<kConInServices>(protocol);
}
std::vector<SlotState> slotStates(const EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL& protocol) {
  return slotStatesOf<kConInExServices>(protocol);
}

// Under the protocols' names: the rows are the same on every console of a kind.
ServiceListing textOutputListing() { return listingOf<kTextOutServices>(); }
// Only this copy is renamed; calls go on being traced as ConIn.
ServiceListing textInputListing() {
  ServiceListing listing = listingOf<kConInServices>();
  listing.table = "SimpleTextIn";
  return listing;
}
// Renamed in the same way, leaving ConInEx as the name in the trace.
ServiceListing textInputExListing() {
  ServiceListing listing = listingOf<kConInExServices>();
  listing.table = "SimpleTextInEx";
  return listing;
}

}  // namespace host::fw
