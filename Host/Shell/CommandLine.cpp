#include "Shell/CommandLine.h"

namespace host::shell {
namespace {

// Most text is letters above '^', the highest character with a meaning: one compare each.
constexpr bool meansSomething(char16_t c, bool inQuotes) {
  return c <= u'^' && (c == u'^' || c == u'"' || (!inQuotes && (c == u' ' || c == u'\t')));
}

}  // namespace

std::expected<SplitLine, std::string> splitLine(std::u16string_view line, std::size_t mostWords) {
  SplitLine words;
  // Each word's NUL takes the place of the blank after it: the words never
  // outgrow the line and one NUL, so they are written straight into place.
  words.text.resize(line.size() + 1);
  char16_t* const text = words.text.data();
  std::size_t length = 0;
  bool inWord = false;  // also true for a word made of quotes alone, so that "" counts
  bool inQuotes = false;
  std::size_t quoteOpenedAt = 0;
  const auto startWord = [&] {
    if (!inWord) words.starts.push_back(length);
    inWord = true;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (!meansSomething(c, inQuotes)) {
      // The plain text up to the next character with a meaning, in a loop of its own.
      startWord();
      const char16_t* from = line.data() + i;
      const char16_t* const end = line.data() + line.size();
      char16_t* to = text + length;
      do {
        *to++ = *from++;
      } while (from != end && !meansSomething(*from, inQuotes));
      length = static_cast<std::size_t>(to - text);
      i = static_cast<std::size_t>(from - line.data()) - 1;
    } else if (c == u'^') {
      if (i + 1 == line.size()) return std::unexpected("the line ends with '^', which has nothing to escape");
      startWord();
      text[length++] = line[++i];
    } else if (c == u'"') {
      inQuotes = !inQuotes;
      quoteOpenedAt = i;
      startWord();
    } else {  // a blank between words
      if (inWord) text[length++] = u'\0';
      inWord = false;
      if (words.size() == mostWords) break;
    }
  }
  if (inQuotes) {
    return std::unexpected("the quote at column " + std::to_string(quoteOpenedAt + 1) + " is never closed");
  }
  if (inWord) text[length++] = u'\0';
  words.text.resize(length);
  return words;
}

std::expected<std::vector<std::u16string>, std::string> splitCommandLine(std::u16string_view line) {
  auto split = splitLine(line);
  if (!split) return std::unexpected(std::move(split.error()));
  std::vector<std::u16string> words;
  words.reserve(split->size());
  for (std::size_t i = 0; i < split->size(); ++i) words.emplace_back(split->word(i));
  return words;
}

}  // namespace host::shell
