#include "Shell/CommandLine.h"

#include <emmintrin.h>

namespace host::shell {
namespace {

// Most text is letters above '^', the highest character with a meaning: one compare each.
template <typename Unit>
constexpr bool meansSomething(Unit c, bool inQuotes) {
  return c <= Unit('^') && (c == Unit('^') || c == Unit('"') || (!inQuotes && (c == Unit(' ') || c == Unit('\t'))));
}

// The units of a step of eight that end the plain text before them, two bits
// each: carets and quotes, and blanks outside quotes.
class Marks {
 public:
  Marks()
      : caret_(_mm_set1_epi16(u'^')), quote_(_mm_set1_epi16(u'"')), space_(_mm_set1_epi16(u' ')), tab_(_mm_set1_epi16(u'\t')) {}

  unsigned in(__m128i units, bool inQuotes) const {
    const __m128i always = _mm_or_si128(_mm_cmpeq_epi16(units, caret_), _mm_cmpeq_epi16(units, quote_));
    const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi16(units, space_), _mm_cmpeq_epi16(units, tab_));
    return static_cast<unsigned>(_mm_movemask_epi8(inQuotes ? always : _mm_or_si128(always, blanks)));
  }

 private:
  __m128i caret_, quote_, space_, tab_;
};

}  // namespace

// Plain text goes over eight units a step. A step stores all eight, which is
// sound since the words are written no further on than the line is read.
std::expected<SplitLine, std::string> splitLine(std::u16string_view line, std::size_t mostWords) {
  SplitLine words;
  // Each word's NUL takes the place of the blank after it: the words never
  // outgrow the line and one NUL, so they are written straight into place,
  // over room that is never filled first.
  words.text.resize_and_overwrite(line.size() + 1, [](char16_t*, std::size_t size) { return size; });
  char16_t* const text = words.text.data();
  char16_t* to = text;
  const char16_t* const end = line.data() + line.size();
  const Marks marks;
  bool inWord = false;  // also true for a word made of quotes alone, so that "" counts
  bool inQuotes = false;
  const char16_t* quoteOpenedAt = nullptr;
  for (const char16_t* at = line.data(); at != end;) {
    const char16_t c = *at;
    if (!meansSomething(c, inQuotes)) {
      if (!inWord) words.starts.push_back(static_cast<std::size_t>(to - text));
      inWord = true;
      for (;;) {
        if (end - at < 8) {
          while (at != end && !meansSomething(*at, inQuotes)) *to++ = *at++;
          break;
        }
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), units);
        if (const unsigned found = marks.in(units, inQuotes); found != 0) {
          const auto plain = static_cast<unsigned>(__builtin_ctz(found)) / 2;
          to += plain;
          at += plain;
          break;
        }
        at += 8;
        to += 8;
      }
    } else if (c == u'^') {
      if (at + 1 == end) return std::unexpected("the line ends with '^', which has nothing to escape");
      if (!inWord) words.starts.push_back(static_cast<std::size_t>(to - text));
      inWord = true;
      *to++ = at[1];
      at += 2;
    } else if (c == u'"') {
      if (!inWord) words.starts.push_back(static_cast<std::size_t>(to - text));
      inWord = true;
      inQuotes = !inQuotes;
      quoteOpenedAt = at++;
    } else {  // a blank between words
      ++at;
      if (inWord) *to++ = u'\0';
      inWord = false;
      if (words.size() == mostWords) break;
    }
  }
  if (inQuotes) {
    return std::unexpected("the quote at column " + std::to_string(quoteOpenedAt - line.data() + 1) +
                           " is never closed");
  }
  if (inWord) *to++ = u'\0';
  words.text.resize(static_cast<std::size_t>(to - text));
  return words;
}

template <typename Unit>
std::size_t firstWordEnd(std::basic_string_view<Unit> line) {
  bool inWord = false;
  bool inQuotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const Unit c = line[i];
    if (!meansSomething(c, inQuotes)) {
      inWord = true;
    } else if (c == '^') {
      inWord = true;
      ++i;
    } else if (c == '"') {
      inQuotes = !inQuotes;
      inWord = true;
    } else if (inWord) {
      return i;
    }
  }
  return line.size();
}

template std::size_t firstWordEnd(std::basic_string_view<char> line);
template std::size_t firstWordEnd(std::basic_string_view<char16_t> line);

std::expected<std::vector<std::u16string>, std::string> splitCommandLine(std::u16string_view line) {
  auto split = splitLine(line);
  if (!split) return std::unexpected(std::move(split.error()));
  std::vector<std::u16string> words;
  words.reserve(split->size());
  for (std::size_t i = 0; i < split->size(); ++i) words.emplace_back(split->word(i));
  return words;
}

}  // namespace host::shell
