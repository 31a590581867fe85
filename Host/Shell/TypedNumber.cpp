/*
 * Narrows a word to ASCII, takes off a 0x or 0X prefix, and accepts the word only if from_chars
 * reads all that is left.
 */
#include "Shell/TypedNumber.h"

#include <charconv>
#include <string>

namespace host::shell {

std::optional<std::uint64_t> typedNumber(std::u16string_view word) {
  std::string narrow;
  for (const char16_t c : word) {
    if (c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  int base = 10;
  std::string_view digits = narrow;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // A bare `0x` leaves no digits and `12k` stops at the k: neither is a number.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace host::shell
