// The text consoles of the system table: ConOut and StdErr write to the
// host's stdout and stderr, ConIn (and its extended protocol) gives the keys
// it was handed, in order, as if typed. Every OutputString call is recorded
// as the image made it.
#ifndef HOST_FIRMWARE_CONSOLE_H_
#define HOST_FIRMWARE_CONSOLE_H_

#include "Firmware/Keys.h"
#include "Firmware/TerminalControl.h"
#include "Support/KeyRing.h"
#include "Support/OutputRing.h"

#include <Uefi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::fw {

enum class ConsoleId { ConOut, StdErr };
class GraphicsConsole;

struct ConsoleWrite {
  ConsoleId console;
  std::u16string text;  // the code units before the NUL, exactly
  EFI_STATUS status;    // what OutputString returned
};

// The text modes each console offers, as common IA32 firmware numbers them:
// mode 0 is 80x25, mode 1 (80x50) is absent, mode 2 is 100x31.
struct TextMode {
  UINTN columns;  // 0: a mode number the console does not offer
  UINTN rows;
};
inline constexpr TextMode kTextModes[] = {{80, 25}, {0, 0}, {100, 31}};
// The mode a shell leaves the console in when it starts, as the real shell does.
inline constexpr std::size_t kStartTextMode = 2;

struct ConsoleOptions {
  bool conOut = true;  // false: the system table's ConOut and ConsoleOutHandle are null
  bool conIn = true;   // false: ConIn and ConsoleInHandle are null
  // This ConOut OutputString call (1-based) returns failOutputStatus: an error
  // writes nothing, a warning writes the text as a console that lacks a glyph does.
  std::optional<unsigned> failOutputCall;
  EFI_STATUS failOutputStatus = EFI_DEVICE_ERROR;
  bool echo = true;                   // write console text to the host's stdout and stderr
  bool keep = true;                   // keep every write for reading back; else only echo it
  ConsoleKeys keys;                   // what ConIn gives, in order
  std::size_t mode = kStartTextMode;  // the text mode both consoles start in, one offered
  // With echo, where that text goes instead of stdio's streams: a worker's
  // ring, which its supervisor writes out.
  OutputRing* ring = nullptr;
  ConsoleStyle style = ConsoleStyle::Auto;  // whether attributes and cursor moves are drawn
  bool lf = false;                          // CR LF written as LF, for Unix tools
  // With no keys given: the keys typed on the terminal, as the supervisor
  // carries them once the consoles say they are read.
  KeyRing* typedKeys = nullptr;
};

// Where a console's text goes instead of the host's stream while the shell
// redirects it: a file, a variable. A function and what it writes to, not a
// virtual member: the sanitized build checks each virtual call's vtable with
// system calls the worker's filter refuses.
struct ConsoleSink {
  EFI_STATUS (*write)(void* target, std::u16string_view text);
  void* target;

  EFI_STATUS operator()(std::u16string_view text) const { return write(target, text); }
};

class Consoles {
 public:
  explicit Consoles(const ConsoleOptions& options);
  Consoles(const Consoles&) = delete;
  Consoles& operator=(const Consoles&) = delete;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut() { return hasConOut_ ? &outputs_[0].protocol : nullptr; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* stdErr() { return &outputs_[1].protocol; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* conIn() { return hasConIn_ ? &input_ : nullptr; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* conInEx() { return hasConIn_ ? &inputEx_ : nullptr; }

  // Which console a This pointer is, if it is one of them. Inline: every console call asks.
  std::optional<ConsoleId> identify(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol) const {
    if (hasConOut_ && protocol == &outputs_[0].protocol) return ConsoleId::ConOut;
    if (protocol == &outputs_[1].protocol) return ConsoleId::StdErr;
    return std::nullopt;
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE& mode(ConsoleId console) { return outputs_[index(console)].mode; }
  // The size of the screen in the mode the host last set. Image code can
  // write the Mode it is shown, so its number is never read back as an index.
  TextMode screen(ConsoleId console) const { return *outputs_[index(console)].screen; }
  // A mode the consoles offer; it starts on a cleared screen.
  void setMode(ConsoleId console, std::size_t modeNumber);

  // The image's text up to its NUL: records the write, applies the injected
  // status, echoes what was not an error and moves the cursor past it; a
  // redirected console's text goes to its sink alone. Text with no NUL within
  // kImageStringLimit is EFI_INVALID_PARAMETER, with nothing written or recorded.
  EFI_STATUS write(ConsoleId console, const CHAR16* text);

  // A control sequence that draws what a member did, on a console that draws
  // them and whose text is not redirected.
  void draw(ConsoleId console, std::string_view sequence);
  // Puts a terminal that was drawn on back to its own colours, its cursor shown.
  void settle();
  // ConOut's text and members drawn on the screen too, from now on (GraphicsConsole.h), in a
  // text mode the screen holds: the one it was in, else the largest that fits.
  void showOn(GraphicsConsole* screen);
  // Whether ConOut offers the text mode `modeNumber` (one of kTextModes): on a screen, mode 0 and the
  // others whose cells the screen holds, as a graphics console offers no other.
  bool offers(std::size_t modeNumber) const;

  // Sends a console's text to `sink` (null: back to the host's stream); the sink it had before.
  ConsoleSink* redirect(ConsoleId console, ConsoleSink* sink) { return std::exchange(sinks_[index(console)], sink); }
  ConsoleSink* sinkOf(ConsoleId console) const { return sinks_[index(console)]; }  // null: not redirected

  std::span<const ConsoleWrite> writes() const { return writes_; }
  std::string text(ConsoleId console) const;  // UTF-8 of the writes that were not errors

  // Whether a key can be read now. A look that meets a pause passes it and finds none.
  bool keyWaiting() {
    takeTypedKeys();
    if (nextKey_ < keys_.size() && keys_[nextKey_].pause) {
      ++nextKey_;
      return false;
    }
    return nextKey_ < keys_.size();
  }
  // Whether a key waits or may yet be typed.
  bool keysMayCome() {
    takeTypedKeys();
    return nextKey_ < keys_.size() || typedKeys_;
  }
  std::size_t keysRead() const { return nextKey_; }
  // Drops the first `count` keys, read by an earlier command line; keysRead() counts from what is left.
  void skipKeys(std::size_t count) {
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(std::min(count, keys_.size())));
  }
  // Passes over `count` keys that a child in another process read, as if read here.
  void passKeys(std::size_t count) { nextKey_ = std::min(nextKey_ + count, keys_.size()); }
  // The next key, once the notify functions registered for it have run.
  std::optional<ConsoleKey> readKey();
  // ConIn.WaitForKey and WaitForKeyEx, events the firmware makes.
  void setWaitForKey(EFI_EVENT event, EFI_EVENT exEvent) {
    input_.WaitForKey = event;
    inputEx_.WaitForKeyEx = exEvent;
  }
  EFI_KEY_TOGGLE_STATE toggleState() const { return toggleState_; }
  void setToggleState(EFI_KEY_TOGGLE_STATE state) { toggleState_ = state; }
  // RegisterKeyNotify: the handle of the registration, the one there is for the same key and function.
  VOID* registerKeyNotify(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION function);
  bool unregisterKeyNotify(VOID* handle);  // false: no registration has that handle

  // True while the text last echoed does not end a line.
  bool* midLine() { return &midLine_; }

 private:
  struct Output {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol;
    EFI_SIMPLE_TEXT_OUTPUT_MODE mode;
    std::FILE* sink;
    OutputStream stream;
    bool ansi = false;       // control sequences drawn
    bool drawn = false;      // some were
    bool pendingCr = false;  // with lf: a CR not yet known to end a line
    const TextMode* screen = &kTextModes[0];
  };
  static constexpr std::size_t index(ConsoleId console) { return console == ConsoleId::ConOut ? 0 : 1; }
  // write() when the ring's room does not take the text whole, or it goes elsewhere; kept apart so
  // that the common write sets up no more than it needs.
  [[gnu::noinline]] EFI_STATUS writeAnyWay(ConsoleId console, const CHAR16* text);
  void emit(Output& output, std::span<const char> bytes);
  void takeTypedKeys();
  void writeLf(Output& output, std::u16string_view text);

  Output outputs_[2];
  ConsoleSink* sinks_[2] = {nullptr, nullptr};
  OutputRing* ring_;
  std::uint32_t ringLimit_ = 0;  // OutputRing::room's for this writer
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL input_;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL inputEx_;
  bool hasConOut_;
  bool hasConIn_;
  std::optional<unsigned> failOutputCall_;
  EFI_STATUS failOutputStatus_;
  unsigned conOutCalls_ = 0;
  bool keep_;
  bool lf_;
  OutputRing* fastRing_;  // the ring when no record is kept, no failure injected, line ends are kept, no screen
  GraphicsConsole* screen_ = nullptr;
  ConsoleKeys keys_;
  std::size_t nextKey_ = 0;
  KeyRing* typedKeys_;  // none once the terminal hung up
  std::string typed_;   // what the terminal sent that is no whole key yet
  EFI_KEY_TOGGLE_STATE toggleState_ = EFI_TOGGLE_STATE_VALID;
  struct KeyNotify {
    EFI_KEY_DATA key;
    EFI_KEY_NOTIFY_FUNCTION function;
  };
  std::vector<std::unique_ptr<KeyNotify>> keyNotifies_;  // a registration's address is its handle
  bool midLine_ = false;
  std::vector<ConsoleWrite> writes_;
};

}  // namespace host::fw

#endif
