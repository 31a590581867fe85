#include "Support/Utf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace host {
namespace {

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
