// Conversions between the UCS-2 text of image code and the UTF-8 text of the host.
#ifndef HOST_SUPPORT_UTF_H_
#define HOST_SUPPORT_UTF_H_

#include "Support/Scan.h"

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace host {

// Surrogate pairs become one code point; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

namespace utf_detail {

constexpr char32_t kReplacement = 0xFFFD;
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
inline char* encode(const char16_t*& text, const char16_t* end, char* out, char* outEnd) {
  constexpr std::ptrdiff_t kLongest = 4;  // bytes of one code point
  const char16_t* in = text;
  for (;;) {
    if constexpr (kUntilNul) {
      const char16_t* const runEnd = copyAsciiRun(in, out, outEnd).end;
      out += runEnd - in;
      in = runEnd;
    }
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

}  // namespace utf_detail

// The same, a chunk at a time, straight into `out`: as many whole code points
// as fit, taken off the front of `text`; the bytes written. Inline, since
// every console write runs it.
inline std::size_t encodeUtf8(std::u16string_view& text, std::span<char> out) {
  const char16_t* in = text.data();
  char* const written = utf_detail::encode<false>(in, text.data() + text.size(), out.data(), out.data() + out.size());
  text.remove_prefix(static_cast<std::size_t>(in - text.data()));
  return static_cast<std::size_t>(written - out.data());
}

// What encodeUtf8UntilNul wrote: its bytes, and how many units at the
// text's start it found above '\r' (see AsciiRun).
struct EncodedUntilNul {
  std::size_t bytes;
  std::size_t aboveCr;
};

// For text that ends at a NUL, measured as it is encoded: `text` is left at
// the NUL, or at the first code unit that did not fit. Console text is most
// often one ASCII run to its NUL, which the first scan takes whole.
inline EncodedUntilNul encodeUtf8UntilNul(const char16_t*& text, std::span<char> out) {
  const char16_t* const start = text;
  const AsciiRun run = copyAsciiRun(text, out.data(), out.data() + out.size());
  text = run.end;
  char* written = out.data() + (run.end - start);
  if (*text != u'\0') written = utf_detail::encode<true>(text, nullptr, written, out.data() + out.size());
  return {static_cast<std::size_t>(written - out.data()), static_cast<std::size_t>(run.aboveCr - start)};
}

// Refuses malformed UTF-8 rather than guessing, so that a command line is never
// silently altered on its way into the shell.
std::expected<std::u16string, std::string> fromUtf8(std::string_view text);

}  // namespace host

#endif
