// The keys a terminal in raw mode sends, as firmware's terminal console reads
// them: UTF-8 characters, Enter as a carriage return, DEL as Backspace, and
// the escape sequences of the arrows, Home/End, Insert/Delete, PgUp/PgDn and
// F1-F12 (xterm's and the VT100's, with their Shift, Alt and Control forms)
// as scan codes; ESC and a character is that character with Alt.
#ifndef HOST_FIRMWARE_TERMINAL_KEYS_H_
#define HOST_FIRMWARE_TERMINAL_KEYS_H_

#include "Firmware/Keys.h"

#include <string>

namespace host::fw {

// Takes the whole keys at the front of `bytes`, leaving an escape sequence
// or a character cut short by the end of what came. With `idle` (nothing
// more came since) an ESC alone is the Esc key, and what is cut short is dropped.
ConsoleKeys takeTerminalKeys(std::string& bytes, bool idle);

}  // namespace host::fw

#endif
