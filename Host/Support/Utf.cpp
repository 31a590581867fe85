#include "Support/Utf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Where the ASCII run that starts at `from` ends. Console text and command
// lines are mostly ASCII, and a run goes over in one append, not unit by unit.
template <class Unit>
std::size_t asciiRunEnd(std::basic_string_view<Unit> text, std::size_t from) {
  while (from < text.size() && static_cast<std::make_unsigned_t<Unit>>(text[from]) < 0x80) ++from;
  return from;
}

template <class To, class From>
void appendAscii(std::basic_string<To>& out, std::basic_string_view<From> run) {
  const std::size_t start = out.size();
  out.resize(start + run.size());
  std::ranges::transform(run, out.begin() + static_cast<std::ptrdiff_t>(start),
                         [](From unit) { return static_cast<To>(unit); });
}

constexpr bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A unit that goes over as one byte; for text that ends at a NUL, not the NUL.
template <bool kUntilNul>
constexpr bool isPlain(char16_t unit) {
  return kUntilNul ? static_cast<char16_t>(unit - 1) < 0x7F : unit < 0x80;
}

// One loop for counted text and for text that ends at a NUL (end unused).
// Console text is mostly ASCII: that case goes four units at a time.
template <bool kUntilNul>
char* encode(const char16_t*& text, const char16_t* end, char* out, char* outEnd) {
  constexpr std::ptrdiff_t kLongest = 4;  // bytes of one code point
  const char16_t* in = text;
  for (;;) {
    // Each unit is read only once the one before it was found not to be the NUL.
    while (outEnd - out >= 4 && (kUntilNul || end - in >= 4) && isPlain<kUntilNul>(in[0]) &&
           isPlain<kUntilNul>(in[1]) && isPlain<kUntilNul>(in[2]) && isPlain<kUntilNul>(in[3])) {
      out[0] = static_cast<char>(in[0]);
      out[1] = static_cast<char>(in[1]);
      out[2] = static_cast<char>(in[2]);
      out[3] = static_cast<char>(in[3]);
      out += 4;
      in += 4;
    }
    if (kUntilNul ? *in == u'\0' : in == end) break;
    const char16_t unit = *in;
    if (unit < 0x80) {
      if (out == outEnd) break;
      *out++ = static_cast<char>(unit);
      ++in;
      continue;
    }
    if (outEnd - out < kLongest) break;
    char32_t cp = unit;
    ++in;
    if (isHighSurrogate(unit) && (kUntilNul || in != end) && isLowSurrogate(*in)) {
      cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(*in) - 0xDC00);
      ++in;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      cp = kReplacement;
    }
    if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  text = in;
  return out;
}

}  // namespace

std::size_t encodeUtf8(std::u16string_view& text, std::span<char> out) {
  const char16_t* in = text.data();
  char* const written = encode<false>(in, text.data() + text.size(), out.data(), out.data() + out.size());
  text.remove_prefix(static_cast<std::size_t>(in - text.data()));
  return static_cast<std::size_t>(written - out.data());
}

std::size_t encodeUtf8UntilNul(const char16_t*& text, std::span<char> out) {
  return static_cast<std::size_t>(encode<true>(text, nullptr, out.data(), out.data() + out.size()) - out.data());
}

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
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t end = asciiRunEnd(text, i); end > i) {
      appendAscii(out, text.substr(i, end - i));
      i = end;
      continue;
    }
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      return std::unexpected("malformed UTF-8 at byte " + std::to_string(i));
    }
    char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::unexpected("malformed UTF-8 at byte " + std::to_string(i));
      cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::unexpected("malformed UTF-8 at byte " + std::to_string(i));
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

}  // namespace host
