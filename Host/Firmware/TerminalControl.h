// What a console draws on a terminal: the ECMA-48 (ANSI) control sequences a
// firmware terminal console sends for SetAttribute, ClearScreen,
// SetCursorPosition and EnableCursor, so that a boot menu's colours and
// cursor moves show as they would on a serial console.
#ifndef HOST_FIRMWARE_TERMINAL_CONTROL_H_
#define HOST_FIRMWARE_TERMINAL_CONTROL_H_

#include <Uefi.h>

#include <string>

namespace host::fw {

// How the consoles draw: text only, or text and control sequences. `Auto`
// draws on a stream that is a terminal, unless NO_COLOR is set.
enum class ConsoleStyle { Auto, Plain, Ansi };

// The attribute's foreground (bright as bold) and background colours.
std::string attributeSequence(UINTN attribute);
// The whole screen cleared in the current colours, the cursor at its top left.
std::string clearSequence();
// The cursor at a column and row counted from 0.
std::string cursorSequence(UINTN column, UINTN row);
std::string cursorVisibleSequence(bool visible);
// What a terminal is put back to when the platform is done with it: its own
// colours, and its cursor shown.
std::string settledSequence();

}  // namespace host::fw

#endif
