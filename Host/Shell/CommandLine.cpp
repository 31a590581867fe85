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

// Sixteen units as the splitting sees them. They are narrowed to bytes with
// signed saturation: blanks, quotes and carets are ASCII and keep their
// value, and any unit at or above 0x80 becomes 0x7F or 0x80, neither of them.
struct Step {
  __m128i low, high;   // the units
  __m128i blankBytes;  // all ones where a unit is a blank
  unsigned blanks;     // one bit a unit
  unsigned escapesAndQuotes;
};

class Classifier {
 public:
  Classifier()
      : caret_(_mm_set1_epi8('^')), quote_(_mm_set1_epi8('"')), space_(_mm_set1_epi8(' ')), tab_(_mm_set1_epi8('\t')) {}

  Step at(const char16_t* units) const {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    const __m128i bytes = _mm_packs_epi16(low, high);
    const __m128i blankBytes = _mm_or_si128(_mm_cmpeq_epi8(bytes, space_), _mm_cmpeq_epi8(bytes, tab_));
    const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(bytes, caret_), _mm_cmpeq_epi8(bytes, quote_));
    return {low, high, blankBytes, static_cast<unsigned>(_mm_movemask_epi8(blankBytes)),
            static_cast<unsigned>(_mm_movemask_epi8(others))};
  }

 private:
  __m128i caret_, quote_, space_, tab_;
};

void store(char16_t* to, __m128i low, __m128i high) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), high);
}

// All the words of the line. Sixteen units a step; a step stores all
// sixteen, which is sound since the words are written no further on than the
// line is read. A step of plain text and single blanks outside quotes, the
// usual one, goes over whole: its blanks become the NULs of the words they end.
std::expected<SplitLine, std::string> splitAll(std::u16string_view line) {
  SplitLine words;
  // Each word's NUL takes the place of the blank after it: the words never
  // outgrow the line and one NUL, so they are written straight into place,
  // over room that is never filled first.
  words.text.resize_and_overwrite(line.size() + 1, [](char16_t*, std::size_t size) { return size; });
  char16_t* const text = words.text.data();
  char16_t* to = text;
  const char16_t* const end = line.data() + line.size();
  // Room for words of seven units and a blank, so that a line of usual words rarely grows it.
  words.starts.reserve(line.size() / 8 + 1);
  const Classifier classify;
  bool inWord = false;  // also true for a word made of quotes alone, so that "" counts
  bool inQuotes = false;
  const char16_t* quoteOpenedAt = nullptr;
  for (const char16_t* at = line.data(); at != end;) {
    if (!inQuotes && end - at >= 16) {
      const Step step = classify.at(at);
      const unsigned afterBlank = step.blanks << 1 | (inWord ? 0 : 1);  // or before any word
      if ((step.escapesAndQuotes | (step.blanks & afterBlank)) == 0) {
        store(to, _mm_andnot_si128(_mm_unpacklo_epi8(step.blankBytes, step.blankBytes), step.low),
              _mm_andnot_si128(_mm_unpackhi_epi8(step.blankBytes, step.blankBytes), step.high));
        const std::size_t offset = static_cast<std::size_t>(to - text);
        for (unsigned starts = afterBlank & ~step.blanks & 0xFFFF; starts != 0; starts &= starts - 1) {
          words.starts.push_back(offset + static_cast<unsigned>(__builtin_ctz(starts)));
        }
        inWord = step.blanks < 0x8000;
        at += 16;
        to += 16;
        continue;
      }
    }
    const char16_t c = *at;
    if (!meansSomething(c, inQuotes)) {
      if (!inWord) words.starts.push_back(static_cast<std::size_t>(to - text));
      inWord = true;
      for (;;) {
        if (end - at < 16) {
          while (at != end && !meansSomething(*at, inQuotes)) *to++ = *at++;
          break;
        }
        const Step step = classify.at(at);
        store(to, step.low, step.high);
        if (const unsigned ends = step.escapesAndQuotes | (inQuotes ? 0 : step.blanks); ends != 0) {
          const auto plain = static_cast<unsigned>(__builtin_ctz(ends));
          to += plain;
          at += plain;
          break;
        }
        at += 16;
        to += 16;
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
