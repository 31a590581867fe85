// The kit formatter on formats from the input and arguments made to fit them.
// The input is the format, one code unit per byte up to the first NUL, and
// then the bytes that the buffer size, the precisions and the arguments are
// drawn from. Every buffer and argument is allocated to its exact size, so
// that AddressSanitizer sees any access past one.
//
// What must hold: a buffer of fewer than two bytes is left alone; otherwise
// the text is as much of what an ample buffer gets as fits, ends in a NUL at
// the returned count, and nothing after that NUL is written.
#include <Library/PrintLib.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxArguments = 24;
constexpr std::size_t kMaxBufferBytes = 700;  // beyond Print's 642
constexpr std::size_t kMaxStringBytes = 96;
constexpr std::uint64_t kNoPrecision = 0xFFFFFFFF;
constexpr std::byte kUnwritten{0xA5};

enum class Kind { Ucs2, Ascii, Status };

// The arguments each conversion takes, as PrintLib.h describes them.
constexpr std::pair<std::uint8_t, Kind> kConversions[] = {
    {'s', Kind::Ucs2}, {'S', Kind::Ucs2}, {'a', Kind::Ascii}, {'r', Kind::Status}};

constexpr std::optional<Kind> argumentOf(std::uint8_t conversion) {
  for (const auto& [letter, kind] : kConversions) {
    if (letter == conversion) return kind;
  }
  return std::nullopt;
}

// A conversion's precision: ".*" takes it from an argument, digits saturate.
struct Conversion {
  bool starred = false;
  std::uint64_t precision = kNoPrecision;
  std::optional<Kind> argument;
  std::size_t slots() const { return (starred ? 1 : 0) + (argument ? 1 : 0); }
};

// One code unit per format byte; the text stops before a conversion that
// would take the arguments past kMaxArguments.
struct Format {
  std::u16string text;
  std::vector<Conversion> conversions;
};

Format parseFormat(std::span<const std::uint8_t> bytes) {
  Format format;
  std::size_t slots = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    if (bytes[i++] != '%') {
      format.text += static_cast<char16_t>(bytes[start]);
      continue;
    }
    Conversion conversion;
    if (i < bytes.size() && bytes[i] == '.') {
      ++i;
      if (i < bytes.size() && bytes[i] == '*') {
        conversion.starred = true;
        ++i;
      } else {
        for (conversion.precision = 0; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
          conversion.precision = std::min(kNoPrecision, conversion.precision * 10 + (bytes[i] - '0'));
        }
      }
    }
    if (i < bytes.size()) conversion.argument = argumentOf(bytes[i++]);
    if (slots + conversion.slots() > kMaxArguments) break;
    slots += conversion.slots();
    format.conversions.push_back(conversion);
    for (std::size_t k = start; k < i; ++k) format.text += static_cast<char16_t>(bytes[k]);
  }
  return format;
}

// Arguments in the order the format takes them, each a 32-bit slot, as the
// IA32 calling convention passes pointers, UINTN and EFI_STATUS alike.
struct Arguments {
  std::array<std::uintptr_t, kMaxArguments> slots{};
  std::vector<std::unique_ptr<CHAR16[]>> ucs2;
  std::vector<std::unique_ptr<CHAR8[]>> ascii;
  std::size_t printedBound = 0;  // code units the conversions print at most
};

constexpr std::size_t kNullStringLength = sizeof("<null string>") - 1;
constexpr std::size_t kLongestStatus = 32;  // "Warning Buffer Too Small" is 24

// The text up to its first NUL. Longer than the precision, it is cut to the
// precision and has no NUL, so that a read past the precision is a read past
// the allocation.
template <class Unit>
std::unique_ptr<Unit[]> exactString(std::basic_string<Unit> text, std::uint64_t precision) {
  text.resize(std::char_traits<Unit>::length(text.c_str()));
  const bool cut = precision < text.size();
  const std::size_t length = cut ? precision : text.size();
  auto string = std::make_unique<Unit[]>(cut ? length : length + 1);
  std::copy_n(text.begin(), length, string.get());
  return string;
}

std::u16string ucs2From(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

Arguments drawArguments(const Format& format, FuzzedDataProvider& input) {
  Arguments arguments;
  std::size_t slot = 0;
  for (const Conversion& conversion : format.conversions) {
    std::uint64_t precision = conversion.precision;
    if (conversion.starred) {
      const bool small = input.ConsumeBool();
      precision = small ? input.ConsumeIntegralInRange<UINTN>(0, 24) : input.ConsumeIntegral<UINTN>();
      arguments.slots[slot++] = static_cast<std::uintptr_t>(precision);
    }
    if (!conversion.argument) continue;
    std::uintptr_t& value = arguments.slots[slot++];
    // One string in sixteen is a null pointer.
    const auto present = [&input] { return input.ConsumeIntegralInRange(0, 15) != 0; };
    switch (*conversion.argument) {
      case Kind::Ucs2:
        if (present()) {
          arguments.ucs2.push_back(exactString(ucs2From(input.ConsumeRandomLengthString(kMaxStringBytes)), precision));
          value = reinterpret_cast<std::uintptr_t>(arguments.ucs2.back().get());
        }
        arguments.printedBound += kMaxStringBytes / 2 + kNullStringLength;
        break;
      case Kind::Ascii:
        if (present()) {
          const std::string text = input.ConsumeRandomLengthString(kMaxStringBytes);
          arguments.ascii.push_back(exactString(std::basic_string<CHAR8>(text.begin(), text.end()), precision));
          value = reinterpret_cast<std::uintptr_t>(arguments.ascii.back().get());
        }
        arguments.printedBound += kMaxStringBytes + kNullStringLength;
        break;
      case Kind::Status: {
        // Half of them codes near the assigned ones, errors and warnings alike.
        const bool near = input.ConsumeBool();
        const bool error = input.ConsumeBool();
        value =
            near ? (error ? MAX_BIT : 0) | input.ConsumeIntegralInRange<UINTN>(0, 40) : input.ConsumeIntegral<UINTN>();
        arguments.printedBound += kLongestStatus;
        break;
      }
    }
  }
  return arguments;
}

UINTN formatInto(CHAR16* buffer, UINTN bytes, const CHAR16* format, ...) {
  va_list marker;
  va_start(marker, format);
  const UINTN count = UnicodeVSPrint(buffer, bytes, format, marker);
  va_end(marker);
  return count;
}

struct Result {
  UINTN count;
  std::unique_ptr<std::byte[]> buffer;
  std::size_t bytes;

  char16_t unit(std::size_t index) const {
    char16_t unit;
    std::memcpy(&unit, buffer.get() + index * 2, 2);
    return unit;
  }
  bool untouchedFrom(std::size_t offset) const {
    return std::all_of(buffer.get() + offset, buffer.get() + bytes, [](std::byte b) { return b == kUnwritten; });
  }
};

Result formatWith(const CHAR16* format, const Arguments& arguments, std::size_t bytes) {
  Result result{0, std::make_unique<std::byte[]>(bytes), bytes};
  std::fill_n(result.buffer.get(), bytes, kUnwritten);
  auto* buffer = reinterpret_cast<CHAR16*>(result.buffer.get());
  result.count =
      std::apply([&](auto... slots) { return formatInto(buffer, bytes, format, slots...); }, arguments.slots);
  return result;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::size_t formatEnd = std::ranges::find(bytes, 0) - bytes.begin();
  const Format format = parseFormat(bytes.first(formatEnd));
  const auto rest = bytes.subspan(std::min(formatEnd + 1, size));
  FuzzedDataProvider input(rest.data(), rest.size());
  const std::size_t bufferBytes = input.ConsumeIntegralInRange<std::size_t>(0, kMaxBufferBytes);
  const Arguments arguments = drawArguments(format, input);

  auto formatText = std::make_unique<CHAR16[]>(format.text.size() + 1);
  std::ranges::copy(format.text, formatText.get());

  // A format unit prints at most two (a line feed is CR LF), plus the conversions' text;
  // the ample buffer has room for one more unit and the NUL, to see that it did not fill.
  const std::size_t longestText = 2 * format.text.size() + arguments.printedBound;
  const Result whole = formatWith(formatText.get(), arguments, (longestText + 2) * 2);
  if (whole.count > longestText) fail("the text is longer than the harness's bound on it");

  const Result bounded = formatWith(formatText.get(), arguments, bufferBytes);
  if (bufferBytes < sizeof(CHAR16)) {
    if (bounded.count != 0 || !bounded.untouchedFrom(0)) fail("a buffer with no room for the NUL was written");
    return 0;
  }
  const std::size_t room = bufferBytes / 2 - 1;
  if (bounded.count != std::min<std::size_t>(whole.count, room)) fail("the count is not the text that fits");
  for (std::size_t i = 0; i < bounded.count; ++i) {
    if (bounded.unit(i) != whole.unit(i)) fail("the text is not the start of the whole text");
    if (bounded.unit(i) == 0) fail("a NUL inside the text");
  }
  if (bounded.unit(bounded.count) != 0) fail("the text does not end in a NUL at the count");
  if (!bounded.untouchedFrom((bounded.count + 1) * 2)) fail("a byte after the NUL was written");
  return 0;
}
