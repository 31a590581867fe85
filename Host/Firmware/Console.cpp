#include "Firmware/Console.h"

#include "Firmware/ConsoleServices.h"
#include "Firmware/GraphicsConsole.h"
#include "Firmware/TerminalKeys.h"
#include "Support/Describe.h"
#include "Support/Scan.h"
#include "Support/Utf.h"

#ifndef __GLIBC__
#error "Console output writes into glibc's stdio buffers (freeBuffer)"
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace host::fw {
namespace {

constexpr INT32 kLightGrayOnBlack = 0x07;

// Below this much free buffer a line goes through a chunk and fwrite instead.
constexpr std::size_t kMinimumRoom = 64;

// The free part of the stream's buffer, where glibc's own inline putc writes:
// bytes placed there and the write pointer moved past them are output exactly
// as if each had been putc'd. It is empty for a stream that is unbuffered or
// line-buffered, or has no buffer yet, so those take stdio's ordinary path.
std::span<char> freeBuffer(std::FILE* stream) {
  return {stream->_IO_write_ptr, static_cast<std::size_t>(stream->_IO_write_end - stream->_IO_write_ptr)};
}

EFI_SIMPLE_TEXT_OUTPUT_MODE initialMode(std::size_t mode) {
  return EFI_SIMPLE_TEXT_OUTPUT_MODE{
      static_cast<INT32>(std::size(kTextModes)), static_cast<INT32>(mode), kLightGrayOnBlack, 0, 0, TRUE};
}

// Whether the console echoed to `fd` draws control sequences: as asked, or
// on a terminal unless NO_COLOR is set to anything.
bool draws(const ConsoleOptions& options, int fd) {
  if (!options.echo || options.style == ConsoleStyle::Plain) return false;
  if (options.style == ConsoleStyle::Ansi) return true;
  const char* noColor = std::getenv("NO_COLOR");
  return isatty(fd) == 1 && (!noColor || *noColor == '\0');
}

// Whether a registration for `registered` is for `key`: the same key, and the
// same shift and toggle state where the registration says they count.
bool matches(const EFI_KEY_DATA& registered, const EFI_KEY_DATA& key) {
  if (registered.Key.ScanCode != key.Key.ScanCode || registered.Key.UnicodeChar != key.Key.UnicodeChar) return false;
  const EFI_KEY_STATE& state = registered.KeyState;
  if ((state.KeyShiftState & EFI_SHIFT_STATE_VALID) && state.KeyShiftState != key.KeyState.KeyShiftState) return false;
  return !(state.KeyToggleState & EFI_TOGGLE_STATE_VALID) || state.KeyToggleState == key.KeyState.KeyToggleState;
}

// Where the cursor stands after `text`, on a screen of `size` that scrolls at
// its bottom line; its first `aboveCr` units are known to hold no control
// unit. Image code can write the cursor it is shown, so its steps wrap as
// unsigned numbers do: a cursor put far off the screen moves on to some other
// place, never into an overflow.
void advanceCursor(EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, std::u16string_view text, std::size_t aboveCr) {
  const auto columns = static_cast<INT32>(size.columns);
  const auto lastRow = static_cast<INT32>(size.rows) - 1;
  const auto plus = [](INT32 value, UINT32 step) { return static_cast<INT32>(static_cast<UINT32>(value) + step); };
  // Text moves the cursor on by its length, wrapping at the last column.
  const auto moveOn = [&](std::size_t units) {
    const INT32 reached = plus(mode.CursorColumn, static_cast<UINT32>(units));
    mode.CursorRow = std::min(plus(mode.CursorRow, static_cast<UINT32>(reached / columns)), lastRow);
    mode.CursorColumn = reached % columns;
  };
  if (aboveCr != 0) moveOn(aboveCr);
  const CHAR16* at = text.data() + aboveCr;
  const CHAR16* const end = text.data() + text.size();
  // Most console text is a line: one run, then CR LF.
  if (end - at == 2 && at[0] == u'\r' && at[1] == u'\n') {
    mode.CursorColumn = 0;
    mode.CursorRow = std::min(plus(mode.CursorRow, 1), lastRow);
    return;
  }
  while (at != end) {
    const CHAR16 unit = *at;
    if (unit > u'\r') {
      const CHAR16* const runEnd = firstAtMost(at, end, u'\r');
      moveOn(static_cast<std::size_t>(runEnd - at));
      at = runEnd;
      continue;
    }
    if (unit == u'\r') {
      mode.CursorColumn = 0;
    } else if (unit == u'\n') {
      mode.CursorRow = std::min(plus(mode.CursorRow, 1), lastRow);
    } else if (unit == u'\b') {
      mode.CursorColumn = std::max(plus(mode.CursorColumn, static_cast<UINT32>(-1)), 0);
    } else {
      moveOn(1);
    }
    ++at;
  }
}

}  // namespace

Consoles::Consoles(const ConsoleOptions& options)
    : outputs_{{{},
                initialMode(options.mode),
                options.echo ? stdout : nullptr,
                OutputStream::Out,
                draws(options, STDOUT_FILENO),
                false,
                false,
                &kTextModes[options.mode]},
               {{},
                initialMode(options.mode),
                options.echo ? stderr : nullptr,
                OutputStream::Err,
                draws(options, STDERR_FILENO),
                false,
                false,
                &kTextModes[options.mode]}},
      ring_(options.echo ? options.ring : nullptr),
      input_{},
      hasConOut_(options.conOut),
      hasConIn_(options.conIn),
      failOutputCall_(options.failOutputCall),
      failOutputStatus_(options.failOutputStatus),
      keep_(options.keep),
      lf_(options.lf),
      fastRing_(ring_ && !keep_ && !failOutputCall_ && !lf_ ? ring_ : nullptr),
      keys_(options.keys),
      typedKeys_(options.typedKeys) {
  for (auto& output : outputs_) bindTextOutput(output.protocol, &output.mode);
  bindTextInput(input_, inputEx_);
}

EFI_STATUS Consoles::write(ConsoleId console, const CHAR16* text) {
  // A worker's every write, most often: encoded straight into the ring's room
  // to its NUL, committed, and the cursor moved on. Anything else (no room,
  // text past it, a redirection) takes the whole way.
  if (fastRing_ && !sinks_[index(console)]) [[likely]] {
    const CHAR16* end = text;
    const auto [encoded, aboveCr] = encodeUtf8UntilNul(end, fastRing_->room(ringLimit_));
    if (*end == u'\0') {
      Output& output = outputs_[index(console)];
      if (end != text) {
        fastRing_->commit(output.stream, static_cast<std::uint32_t>(encoded));
        midLine_ = end[-1] != u'\n';
      }
      advanceCursor(output.mode, *output.screen, std::u16string_view(text, static_cast<std::size_t>(end - text)),
                    aboveCr);
      return EFI_SUCCESS;
    }
  }
  return writeAnyWay(console, text);
}

EFI_STATUS Consoles::writeAnyWay(ConsoleId console, const CHAR16* text) {
  Output& output = outputs_[index(console)];
  ConsoleSink* const redirected = sinks_[index(console)];
  std::FILE* const stream = redirected ? nullptr : output.sink;
  // Encoded as it is measured, straight into the stream's buffer where it has
  // room (else into a chunk on the stack): a short line is read once and not
  // copied again. The bytes count only once the NUL is found. Text for no
  // stream is measured the same way, its bytes unused.
  char chunk[1024];
  std::span<char> into = chunk;
  OutputRing* const ring = redirected ? nullptr : ring_;
  if (ring) {
    if (const std::span<char> room = ring->room(ringLimit_); !room.empty()) into = room;
  } else if (stream) {
    if (const std::span<char> room = freeBuffer(stream); room.size() >= kMinimumRoom) into = room;
  }
  const CHAR16* const start = text;
  const CHAR16* encodedEnd = text;
  const auto [encoded, aboveCr] = encodeUtf8UntilNul(encodedEnd, into);
  const CHAR16* end = encodedEnd;
  if (*end != u'\0') [[unlikely]] {
    const auto found = findImageString(start);
    if (!found) return EFI_INVALID_PARAMETER;
    end = found->data() + found->size();
  }
  const std::u16string_view whole(start, static_cast<std::size_t>(end - start));

  EFI_STATUS status = EFI_SUCCESS;
  if (console == ConsoleId::ConOut && failOutputCall_ && ++conOutCalls_ == *failOutputCall_) {
    status = failOutputStatus_;
  }
  if (!EFI_ERROR(status)) {
    if (redirected) return (*redirected)(whole);
    if (lf_ && (ring || stream) && !whole.empty()) {
      writeLf(output, whole);
      midLine_ = end[-1] != u'\n';
    } else if (ring && !whole.empty()) {
      // One ring keeps both consoles' text in the order it was written.
      if (into.data() == chunk) {
        ring->append(output.stream, std::span(chunk, encoded));
      } else {
        ring->commit(output.stream, static_cast<std::uint32_t>(encoded));
      }
      for (std::u16string_view rest(encodedEnd, static_cast<std::size_t>(end - encodedEnd)); !rest.empty();) {
        ring->append(output.stream, std::span(chunk, encodeUtf8(rest, chunk)));
      }
      midLine_ = end[-1] != u'\n';
    } else if (stream && !whole.empty()) {
      if (console == ConsoleId::StdErr) std::fflush(stdout);  // keep the order the image wrote in
      if (into.data() == chunk) {
        std::fwrite(chunk, 1, encoded, stream);
      } else {
        stream->_IO_write_ptr += encoded;
      }
      for (std::u16string_view rest(encodedEnd, static_cast<std::size_t>(end - encodedEnd)); !rest.empty();) {
        std::fwrite(chunk, 1, encodeUtf8(rest, chunk), stream);
      }
      midLine_ = end[-1] != u'\n';
      if (console == ConsoleId::StdErr) std::fflush(stream);
    }
    if (screen_ && console == ConsoleId::ConOut) [[unlikely]]
      screen_->write(output.mode, *output.screen, whole);
    advanceCursor(output.mode, *output.screen, whole, aboveCr);
  }
  if (keep_) writes_.push_back(ConsoleWrite{console, std::u16string(whole), status});
  return status;
}

// What the terminal has sent since the last look, as keys; reading them is
// what asks the supervisor to put the terminal in raw mode.
void Consoles::takeTypedKeys() {
  if (!typedKeys_) return;
  if (typedKeys_->wanted.load(std::memory_order_relaxed) == 0) typedKeys_->wanted.store(1, std::memory_order_relaxed);
  // Looked at first: once it says the terminal hung up, what came before is in the ring.
  const bool hungUp = typedKeys_->source.load(std::memory_order_acquire) == KeyRing::kHungUp;
  const bool came = typedKeys_->take(typed_);
  const ConsoleKeys keys = takeTerminalKeys(typed_, !came);
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  if (hungUp && !came) typedKeys_ = nullptr;  // no key comes any more
}

void Consoles::emit(Output& output, std::span<const char> bytes) {
  if (ring_) {
    ring_->append(output.stream, bytes);
  } else if (output.sink) {
    if (output.stream == OutputStream::Err) std::fflush(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), output.sink);
    if (output.stream == OutputStream::Err) std::fflush(output.sink);
  }
}

// Every CR that a LF follows, in this write or the next, is left out.
void Consoles::writeLf(Output& output, std::u16string_view text) {
  char chunk[1024];
  char kept[sizeof chunk + 1];
  while (!text.empty()) {
    const std::size_t encoded = encodeUtf8(text, chunk);
    std::size_t length = 0;
    for (std::size_t at = 0; at < encoded; ++at) {
      if (std::exchange(output.pendingCr, false) && chunk[at] != '\n') kept[length++] = '\r';
      if (chunk[at] == '\r') {
        output.pendingCr = true;
      } else {
        kept[length++] = chunk[at];
      }
    }
    emit(output, std::span(kept, length));
  }
}

void Consoles::draw(ConsoleId console, std::string_view sequence) {
  Output& output = outputs_[index(console)];
  if (sinks_[index(console)]) return;
  if (screen_ && console == ConsoleId::ConOut) [[unlikely]] {
    screen_->follow(output.mode, *output.screen, sequence == clearSequence());
  }
  if (!output.ansi) return;
  output.drawn = true;
  emit(output, sequence);
}

void Consoles::settle() {
  for (Output& output : outputs_) {
    if (std::exchange(output.pendingCr, false)) emit(output, std::string_view("\r"));
    if (std::exchange(output.drawn, false)) emit(output, settledSequence());
  }
}

void Consoles::showOn(GraphicsConsole* screen) {
  screen_ = screen;
  fastRing_ = nullptr;  // the usual write draws nothing
  const auto start = static_cast<std::size_t>(outputs_[0].mode.Mode);
  if (offers(start)) return;
  for (std::size_t mode = std::size(kTextModes); mode-- > 0;) {
    if (kTextModes[mode].columns != 0 && offers(mode)) return setMode(ConsoleId::ConOut, mode);
  }
}

bool Consoles::offers(std::size_t modeNumber) const {
  // Mode 0, 80x25, is one every console offers, drawn as far as the screen holds it.
  return modeNumber == 0 || !screen_ || screen_->holds(kTextModes[modeNumber]);
}

void Consoles::setMode(ConsoleId console, std::size_t modeNumber) {
  Output& output = outputs_[index(console)];
  output.screen = &kTextModes[modeNumber];
  output.mode.Mode = static_cast<INT32>(modeNumber);
  output.mode.CursorColumn = output.mode.CursorRow = 0;
}

std::optional<ConsoleKey> Consoles::readKey() {
  if (!keyWaiting()) return std::nullopt;
  const ConsoleKey key = keys_[nextKey_++];
  // A key's notify functions run as it is read, the moment the platform's keys are "typed".
  EFI_KEY_DATA data{key.key, {key.shiftState | EFI_SHIFT_STATE_VALID, toggleState_}};
  std::vector<EFI_KEY_NOTIFY_FUNCTION> functions;
  for (const auto& notify : keyNotifies_) {
    if (matches(notify->key, data)) functions.push_back(notify->function);
  }
  for (const EFI_KEY_NOTIFY_FUNCTION function : functions) {
    EFI_KEY_DATA copy = data;  // image code may write what it is given
    function(&copy);
  }
  return key;
}

VOID* Consoles::registerKeyNotify(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION function) {
  for (const auto& notify : keyNotifies_) {
    if (notify->function == function && notify->key.Key.ScanCode == key.Key.ScanCode &&
        notify->key.Key.UnicodeChar == key.Key.UnicodeChar &&
        notify->key.KeyState.KeyShiftState == key.KeyState.KeyShiftState &&
        notify->key.KeyState.KeyToggleState == key.KeyState.KeyToggleState) {
      return notify.get();
    }
  }
  keyNotifies_.push_back(std::make_unique<KeyNotify>(KeyNotify{key, function}));
  return keyNotifies_.back().get();
}

bool Consoles::unregisterKeyNotify(VOID* handle) {
  const auto found = std::ranges::find_if(keyNotifies_, [&](const auto& notify) { return notify.get() == handle; });
  if (found == keyNotifies_.end()) return false;
  keyNotifies_.erase(found);
  return true;
}

std::string Consoles::text(ConsoleId console) const {
  std::string all;
  for (const auto& write : writes_) {
    if (write.console == console && !EFI_ERROR(write.status)) all += toUtf8(write.text);
  }
  return all;
}

}  // namespace host::fw
