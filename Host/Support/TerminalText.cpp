/*
 * Walks the text one UTF-8 sequence at a time: sequenceLength judges what the rest of it starts
 * with, and printable copies or escapes that much. A length of 0 marks a bad byte, which is
 * escaped alone before the scan tries again at the next one. Each round thus takes at least one
 * byte, so the loop ends.
 */
#include "Support/TerminalText.h"

namespace host {
namespace {

constexpr bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The bytes of the well-formed UTF-8 sequence `text` starts with, 0 when it
// does not start with one: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t sequenceLength(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read before any size check, so `text` must not be empty; printable's loop condition sees to
  // that.
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(at(i))) return 0;
  }
  const unsigned char second = at(1);
  // ED A0 80 would decode to the surrogate U+D800: its second byte is above 9F, so the result is
  // 0.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    if (byte == '\n') return void(out += "\\n");
    if (byte == '\r') return void(out += "\\r");
    if (byte == '\t') return void(out += "\\t");
    out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequenceLength(text.substr(i));
    // C1 controls are U+0080..U+009F: C2 80..C2 9F.
    const bool control =
        byte < 0x20 || byte == 0x7F || (byte == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F);
    // Doubled so that a backslash and an n in the text cannot pass for an escaped line break.
    if (byte == '\\') {
      out += "\\\\";
    } else if (length == 0 || control) {
      for (std::size_t j = 0; j < (length == 0 ? 1 : length); ++j) escape(static_cast<unsigned char>(text[i + j]));
    } else {
      out.append(text, i, length);
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace host
