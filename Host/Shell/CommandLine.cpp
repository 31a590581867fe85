#include "Shell/CommandLine.h"

#include <emmintrin.h>

#include <limits>

namespace host::shell {
namespace {

// Most text is letters above '^', the highest character with a meaning: one compare each.
template <typename Unit>
constexpr bool meansSomething(Unit c, bool inQuotes) {
  return c <= Unit('^') && (c == Unit('^') || c == Unit('"') || (!inQuotes && (c == Unit(' ') || c == Unit('\t'))));
}

// Carets and quotes, and blanks, in a step of eight units: each lane all
// ones where it holds one.
class Marks {
 public:
  Marks()
      : caret_(_mm_set1_epi16(u'^')), quote_(_mm_set1_epi16(u'"')), space_(_mm_set1_epi16(u' ')), tab_(_mm_set1_epi16(u'\t')) {}

  __m128i escapesAndQuotes(__m128i units) const {
    return _mm_or_si128(_mm_cmpeq_epi16(units, caret_), _mm_cmpeq_epi16(units, quote_));
  }
  __m128i blanks(__m128i units) const {
    return _mm_or_si128(_mm_cmpeq_epi16(units, space_), _mm_cmpeq_epi16(units, tab_));
  }

 private:
  __m128i caret_, quote_, space_, tab_;
};

// Two bits a unit, as the lanes' bytes give them.
unsigned laneBits(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

// All the words of the line. Eight units a step; a step stores all eight,
// which is sound since the words are written no further on than the line is
// read. A step of plain text and single blanks outside quotes, the usual one,
// goes over whole: its blanks become the NULs of the words they end.
std::expected<SplitLine, std::string> splitAll(std::u16string_view line) {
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
    if (!inQuotes && end - at >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i blankLanes = marks.blanks(units);
      const unsigned blanks = laneBits(blankLanes);
      const unsigned afterBlank = blanks << 2 | (inWord ? 0 : 3);  // or before any word
      if ((laneBits(marks.escapesAndQuotes(units)) | (blanks & afterBlank)) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_andnot_si128(blankLanes, units));
        const std::size_t offset = static_cast<std::size_t>(to - text);
        for (unsigned starts = afterBlank & ~blanks & 0xFFFF; starts != 0;) {
          const auto bit = static_cast<unsigned>(__builtin_ctz(starts));
          starts &= ~(3u << bit);
          words.starts.push_back(offset + bit / 2);
        }
        inWord = blanks < 0x8000;
        at += 8;
        to += 8;
        continue;
      }
    }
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
        const __m128i found = marks.escapesAndQuotes(units);
        if (const unsigned ends = laneBits(inQuotes ? found : _mm_or_si128(found, marks.blanks(units))); ends != 0) {
          const auto plain = static_cast<unsigned>(__builtin_ctz(ends)) / 2;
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

}  // namespace

std::expected<SplitLine, std::string> splitLine(std::u16string_view line, std::size_t mostWords) {
  if (mostWords == std::numeric_limits<std::size_t>::max()) return splitAll(line);
  return splitAll(line.substr(0, wordsEnd(line, mostWords)));
}

template <typename Unit>
std::size_t wordsEnd(std::basic_string_view<Unit> line, std::size_t count) {
  if (count == 0) return 0;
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
      inWord = false;
      if (--count == 0) return i;
    }
  }
  return line.size();
}

template std::size_t wordsEnd(std::basic_string_view<char> line, std::size_t count);
template std::size_t wordsEnd(std::basic_string_view<char16_t> line, std::size_t count);

std::expected<std::vector<std::u16string>, std::string> splitCommandLine(std::u16string_view line) {
  auto split = splitLine(line);
  if (!split) return std::unexpected(std::move(split.error()));
  std::vector<std::u16string> words;
  words.reserve(split->size());
  for (std::size_t i = 0; i < split->size(); ++i) words.emplace_back(split->word(i));
  return words;
}

}  // namespace host::shell
