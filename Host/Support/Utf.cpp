#include "Support/Utf.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {
namespace {

// Takes the ASCII run at the front of `text` over into `out`, sixteen bytes a
// step: command lines are mostly ASCII. A step stores sixteen units, which is
// sound since `out` has a unit for every byte still to come.
void takeAscii(std::string_view& text, char16_t*& out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    if (const int high = _mm_movemask_epi8(bytes); high != 0) {
      const auto ascii = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(high)));
      in += ascii;
      out += ascii;
      text.remove_prefix(static_cast<std::size_t>(in - text.data()));
      return;
    }
    in += 16;
    out += 16;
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
  // Never more code units than bytes: written straight into place, over room
  // that is never filled first, then cut to length.
  std::u16string out;
  out.resize_and_overwrite(text.size(), [](char16_t*, std::size_t size) { return size; });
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
