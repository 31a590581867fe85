#include "Firmware/TerminalKeys.h"

#include <algorithm>
#include <iterator>

namespace host::fw {
namespace {

// CSI sequences that end in '~', by their number: ESC [ n ~.
struct Numbered {
  unsigned number;
  UINT16 scanCode;
};
constexpr Numbered kTildeKeys[] = {
    {1, SCAN_HOME},      {2, SCAN_INSERT}, {3, SCAN_DELETE}, {4, SCAN_END},  {5, SCAN_PAGE_UP},
    {6, SCAN_PAGE_DOWN}, {7, SCAN_HOME},   {8, SCAN_END},    {11, SCAN_F1},  {12, SCAN_F2},
    {13, SCAN_F3},       {14, SCAN_F4},    {15, SCAN_F5},    {17, SCAN_F6},  {18, SCAN_F7},
    {19, SCAN_F8},       {20, SCAN_F9},    {21, SCAN_F10},   {23, SCAN_F11}, {24, SCAN_F12},
};

// CSI and SS3 sequences named by their last byte: ESC [ A, ESC O P.
struct Lettered {
  char letter;
  UINT16 scanCode;
};
constexpr Lettered kLetterKeys[] = {
    {'A', SCAN_UP},  {'B', SCAN_DOWN}, {'C', SCAN_RIGHT}, {'D', SCAN_LEFT}, {'H', SCAN_HOME},
    {'F', SCAN_END}, {'P', SCAN_F1},   {'Q', SCAN_F2},    {'R', SCAN_F3},   {'S', SCAN_F4},
};

// xterm's modifier parameter: 1 plus 1 for Shift, 2 for Alt, 4 for Control.
UINT32 modifiers(unsigned parameter) {
  if (parameter < 2) return 0;
  const unsigned bits = parameter - 1;
  return ((bits & 1) ? EFI_LEFT_SHIFT_PRESSED : 0) | ((bits & 2) ? EFI_LEFT_ALT_PRESSED : 0) |
         ((bits & 4) ? EFI_LEFT_CONTROL_PRESSED : 0);
}

ConsoleKey character(CHAR16 unit, UINT32 shiftState = 0) {
  if (unit == u'\n') unit = u'\r';
  if (unit == 0x7F) unit = u'\b';
  return {{0, unit}, shiftState};
}

enum class Read { Key, Skipped, CutShort };

// One escape sequence at the front of `bytes` (which starts with ESC): its
// key and length, or that it is cut short.
Read escape(std::string_view bytes, ConsoleKey& key, std::size_t& length) {
  if (bytes.size() < 2) return Read::CutShort;
  const char kind = bytes[1];
  if (kind != '[' && kind != 'O') {
    // ESC and a character: the character with Alt held.
    const auto unit = static_cast<unsigned char>(kind);
    if (unit >= 0x80) {
      length = 1;
      key = {{SCAN_ESC, 0}, 0};
      return Read::Key;
    }
    length = 2;
    key = character(unit, EFI_LEFT_ALT_PRESSED);
    return Read::Key;
  }
  // Parameters (digits and ';'), then the final byte.
  std::size_t at = 2;
  unsigned parameters[2] = {0, 0};
  unsigned count = 0;
  while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
    if (bytes[at] == ';') {
      ++count;
    } else if (count < 2) {
      parameters[count] = parameters[count] * 10 + static_cast<unsigned>(bytes[at] - '0');
    }
    ++at;
  }
  if (at == bytes.size()) return Read::CutShort;
  length = at + 1;
  const char last = bytes[at];
  UINT16 scanCode = 0;
  if (last == '~') {
    const auto found = std::ranges::find(kTildeKeys, parameters[0], &Numbered::number);
    if (found != std::end(kTildeKeys)) scanCode = found->scanCode;
  } else if (const auto found = std::ranges::find(kLetterKeys, last, &Lettered::letter);
             found != std::end(kLetterKeys)) {
    scanCode = found->scanCode;
  }
  if (scanCode == 0) return Read::Skipped;  // a sequence of no key firmware knows
  key = {{scanCode, 0}, modifiers(parameters[1])};
  return Read::Key;
}

// One UTF-8 character at the front of `bytes`: its length, 0 when cut short.
std::size_t utf8(std::string_view bytes, CHAR16& unit) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (bytes.size() < length) return 0;
  if (length == 1) {
    unit = lead < 0x80 ? lead : 0xFFFD;
    return 1;
  }
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      unit = 0xFFFD;
      return i;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // A key is one code unit: what UCS-2 cannot hold is a replacement.
  unit = code <= 0xFFFF && (code < 0xD800 || code > 0xDFFF) ? static_cast<CHAR16>(code) : 0xFFFD;
  return length;
}

}  // namespace

ConsoleKeys takeTerminalKeys(std::string& bytes, bool idle) {
  ConsoleKeys keys;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest(bytes.data() + at, bytes.size() - at);
    if (rest[0] == '\x1b') {
      ConsoleKey key{};
      std::size_t length = 0;
      const Read read = escape(rest, key, length);
      if (read == Read::CutShort) {
        if (!idle) break;
        // Nothing more came: an ESC alone is the key, and what follows it stands for itself.
        keys.push_back({{SCAN_ESC, 0}, 0});
        ++at;
        continue;
      }
      if (read == Read::Key) keys.push_back(key);
      at += length;
      continue;
    }
    CHAR16 unit = 0;
    const std::size_t length = utf8(rest, unit);
    if (length == 0) {
      if (!idle) break;
      at = bytes.size();
      break;
    }
    keys.push_back(character(unit));
    at += length;
  }
  bytes.erase(0, at);
  return keys;
}

}  // namespace host::fw
