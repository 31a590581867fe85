/*
 * Writes UCS-2 text as printable ASCII and reads it back unit by unit, so unpaired surrogates
 * survive the round trip: "a b" becomes "a%0020b".
 */
#include "Support/TextEscape.h"

#include <charconv>

namespace host {

std::string escapeText(std::u16string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string word;
  for (const char16_t c : text) {
    if (c > u' ' && c < 0x7F && c != u'%') {
      word += static_cast<char>(c);
    } else {
      word += {'%', kDigits[c >> 12], kDigits[(c >> 8) & 0xF], kDigits[(c >> 4) & 0xF], kDigits[c & 0xF]};
    }
  }
  return word;
}

std::optional<std::u16string> unescapeText(std::string_view word) {
  std::u16string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] > ' ' && word[i] < 0x7F && word[i] != '%') {
      text += static_cast<char16_t>(word[i]);
      continue;
    }
    if (word[i] != '%' || i + 5 > word.size()) return std::nullopt;
    std::uint16_t unit = 0;
    const char* digits = word.data() + i + 1;
    const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    // from_chars stops at a non-digit without an error once it has read one digit, so "%12G4" is
    // caught by the end check.
    if (error != std::errc{} || end != digits + 4 || unit == 0) return std::nullopt;
    text += static_cast<char16_t>(unit);
    // The loop's own increment passes the fifth byte.
    i += 4;
  }
  return text;
}

}  // namespace host
