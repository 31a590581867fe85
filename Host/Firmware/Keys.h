// The keys ConIn gives, as firmware reports them: a scan code or a
// character, and the shift keys held with it. They come from the text of
// --keys and --keys-file, where `{Name}` names a key that has no character
// (`{Esc}`, `{Up}`, `{F5}`), `{Ctrl+c}` one with shift keys, `{{` a brace,
// `{Wait}` a pause in the typing; and from a terminal's bytes
// (Firmware/TerminalKeys.h).
#ifndef HOST_FIRMWARE_KEYS_H_
#define HOST_FIRMWARE_KEYS_H_

#include <Protocol/SimpleTextInEx.h>
#include <Uefi.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host::fw {

struct ConsoleKey {
  EFI_INPUT_KEY key;      // as ReadKeyStroke gives it
  UINT32 shiftState = 0;  // the EFI_*_PRESSED bits ReadKeyStrokeEx adds to it
  // No key but a pause in the typing: the first look for a key there finds
  // none, so that a program emptying the keyboard before it asks (as boot
  // loaders do) stops there and reads what follows as typed afterwards.
  bool pause = false;
  bool operator==(const ConsoleKey& other) const {
    return key.ScanCode == other.key.ScanCode && key.UnicodeChar == other.key.UnicodeChar &&
           shiftState == other.shiftState && pause == other.pause;
  }
};
using ConsoleKeys = std::vector<ConsoleKey>;

// Each code unit a key, a line feed the Enter key (a carriage return, as a
// keyboard gives it), with no names read.
ConsoleKeys keysOfText(std::u16string_view text);

// The keys of --keys text: as keysOfText, with `{Name}` read as above. The
// error is one line naming what is wrong and where.
std::expected<ConsoleKeys, std::string> parseKeys(std::u16string_view text);

// The names `{...}` takes, for the help text.
std::string keyNames();

}  // namespace host::fw

#endif
