#include "Support/Utf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {
namespace {

// Takes the ASCII run at the front of `text` over into `out`, four bytes a
// step: command lines are mostly ASCII.
void takeAscii(std::string_view& text, char16_t*& out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  for (std::uint32_t word; end - in >= 4; in += 4, out += 4) {
    std::memcpy(&word, in, sizeof word);
    if (word & 0x80808080U) break;
    out[0] = static_cast<char16_t>(in[0]);
    out[1] = static_cast<char16_t>(in[1]);
    out[2] = static_cast<char16_t>(in[2]);
    out[3] = static_cast<char16_t>(in[3]);
  }
  for (; in != end && static_cast<unsigned char>(*in) < 0x80; ++in) *out++ = static_cast<char16_t>(*in);
  text.remove_prefix(static_cast<std::size_t>(in - text.data()));
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
  std::string out;
  // Room for ASCII first; what else there is grows the string as it goes.
  std::size_t room = text.size() + 4;
  while (!text.empty()) {
    const std::size_t start = out.size();
    out.resize(start + room);
    out.resize(start + encodeUtf8(text, std::span(out).subspan(start)));
    room = 3 * text.size() + 4;
  }
  return out;
}

std::expected<std::u16string, std::string> fromUtf8(std::string_view text) {
  // Never more code units than bytes: written straight into place, then cut to length.
  std::u16string out(text.size(), u'\0');
  char16_t* written = out.data();
  const std::size_t size = text.size();
  for (;;) {
    takeAscii(text, written);
    if (text.empty()) break;
    const std::size_t i = size - text.size();
    const auto lead = static_cast<std::uint8_t>(text[0]);
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return std::unexpected("malformed UTF-8 at byte " + std::to_string(i));
    char32_t cp = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[k]);
      if ((next & 0xC0) != 0x80) return std::unexpected("malformed UTF-8 at byte " + std::to_string(i));
      cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::unexpected("malformed UTF-8 at byte " + std::to_string(i));
    }
    if (cp >= 0x10000) {
      *written++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *written++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *written++ = static_cast<char16_t>(cp);
    }
    text.remove_prefix(length);
  }
  out.resize(static_cast<std::size_t>(written - out.data()));
  return out;
}

}  // namespace host
