/*
 * Turns the words given as option values into counts, sizes, durations, statuses and screen
 * dimensions, with an empty optional for anything that does not fit whole. The numbers are read by
 * std::from_chars, which skips no blanks, takes no plus sign and ignores the locale; comparing its
 * end pointer with the end of the text is what rejects trailing characters. parseSize and
 * parseStatus build on parseCount and so share its decimal and 0x forms. The wording of errors is
 * left to the callers.
 */
#include "Tool/OptionValues.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace host::tool {
namespace {

struct Suffix {
  std::string_view text;
  // The power of two the suffix multiplies by, as a left shift: 10 is 1024.
  unsigned shift;
};

constexpr std::array<Suffix, 9> kSizeSuffixes = {{
    {"K", 10},
    {"KB", 10},
    {"KiB", 10},
    {"M", 20},
    {"MB", 20},
    {"MiB", 20},
    {"G", 30},
    {"GB", 30},
    {"GiB", 30},
}};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> parseCount(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    // from_chars does not accept a 0x prefix even in base 16. A lone "0x" leaves an empty text,
    // which fails below.
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  // Finds where the number ends, starting behind the x of a hex prefix. "64KiB" gives 2 and the
  // suffix "KiB"; npos means digits to the end, hence no suffix.
  const std::size_t digits =
      hex ? text.find_first_not_of("0123456789abcdefABCDEF", 2) : text.find_first_not_of("0123456789");
  const std::string_view suffix = digits == std::string_view::npos ? std::string_view() : text.substr(digits);
  const auto count = parseCount(text.substr(0, text.size() - suffix.size()));
  if (!count) return std::nullopt;
  if (suffix.empty()) return count;
  // A hex number's B would be a digit: its suffixes are K, M and G alone.
  for (const Suffix& known : kSizeSuffixes) {
    if (!equalIgnoringCase(suffix, known.text) || (hex && known.text.size() > 1)) continue;
    // Checked before shifting, because an overflow would pass unseen: 17179869184G is 2^64 and
    // would wrap to 0.
    if (*count > (std::numeric_limits<std::uint64_t>::max() >> known.shift)) return std::nullopt;
    return *count << known.shift;
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars also reads "nan" and "inf". The negated comparison rejects NaN, for which seconds
  // <= 0 would be false, and the upper bound rejects infinity.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > kMaxTimeoutSeconds) {
    return std::nullopt;
  }
  // 0.0004 rounds to 0 ms and is raised to 1, so a positive time never turns into none.
  return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(std::llround(seconds * 1000)));
}

std::optional<EFI_STATUS> parseStatus(std::string_view text) {
  const auto value = parseCount(text);
  if (!value) return std::nullopt;
  constexpr std::uint64_t kWideError = std::uint64_t{1} << 63;
  constexpr std::uint64_t kNarrowError = std::uint64_t{1} << 31;
  constexpr std::uint64_t kCodes = kNarrowError - 1;  // what a status of either width carries beside its error bit
  if (*value <= kCodes) return static_cast<EFI_STATUS>(*value);
  // Clears one error bit, the one the value's size points to: 0x80000007 and 0x8000000000000007
  // both leave 7. With both bits set, or any bit between them, the rest exceeds kCodes and is
  // refused.
  const std::uint64_t code = *value & ~(*value >= kWideError ? kWideError : kNarrowError);
  if (code > kCodes) return std::nullopt;
  // Puts the error bit back where this build's EFI_STATUS has it, whichever width the text was
  // written in.
  return static_cast<EFI_STATUS>(code) | MAX_BIT;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parseDimensions(std::string_view text) {
  const auto decimal = [](std::string_view digits) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  // Splits at the first lowercase x, so in 1024x768x2 the height "768x2" fails. Zero is accepted
  // here; a caller that needs a real size checks for it.
  const std::size_t x = text.find('x');
  if (x == text.npos) return std::nullopt;
  const auto width = decimal(text.substr(0, x));
  const auto height = decimal(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::pair(*width, *height);
}

}  // namespace host::tool
