#include "Shell/CommandLine.h"

namespace host::shell {
namespace {

// Most text is letters above '^', the highest character with a meaning: one compare each.
constexpr bool meansSomething(char16_t c, bool inQuotes) {
  return c <= u'^' && (c == u'^' || c == u'"' || (!inQuotes && (c == u' ' || c == u'\t')));
}

}  // namespace

std::expected<SplitLine, std::string> splitLine(std::u16string_view line) {
  SplitLine words;
  // Each word's NUL takes the place of the blank after it: the words never outgrow the line and one NUL.
  words.text.reserve(line.size() + 1);
  bool inWord = false;  // also true for a word made of quotes alone, so that "" counts
  bool inQuotes = false;
  std::size_t quoteOpenedAt = 0;
  const auto startWord = [&] {
    if (!inWord) words.starts.push_back(words.text.size());
    inWord = true;
  };
  const auto endWord = [&] {
    if (inWord) words.text += u'\0';
    inWord = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'^') {
      if (i + 1 == line.size()) return std::unexpected("the line ends with '^', which has nothing to escape");
      startWord();
      words.text += line[++i];
    } else if (c == u'"') {
      inQuotes = !inQuotes;
      quoteOpenedAt = i;
      startWord();
    } else if (!inQuotes && (c == u' ' || c == u'\t')) {
      endWord();
    } else {
      // The plain text up to the next character with a meaning goes over in one append.
      std::size_t stop = i + 1;
      while (stop < line.size() && !meansSomething(line[stop], inQuotes)) ++stop;
      startWord();
      words.text.append(line.substr(i, stop - i));
      i = stop - 1;
    }
  }
  if (inQuotes) {
    return std::unexpected("the quote at column " + std::to_string(quoteOpenedAt + 1) + " is never closed");
  }
  endWord();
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
