#include "Shell/CommandLine.h"

namespace host::shell {
namespace {

// Most text is letters above '^', the highest character with a meaning: one compare each.
constexpr bool meansSomething(char16_t c, bool inQuotes) {
  return c <= u'^' && (c == u'^' || c == u'"' || (!inQuotes && (c == u' ' || c == u'\t')));
}

}  // namespace

std::expected<std::vector<std::u16string>, std::string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::u16string word;
  bool inWord = false;  // also true for a word made of quotes alone, so that "" counts
  bool inQuotes = false;
  std::size_t quoteOpenedAt = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'^') {
      if (i + 1 == line.size()) return std::unexpected("the line ends with '^', which has nothing to escape");
      word += line[++i];
      inWord = true;
    } else if (c == u'"') {
      inQuotes = !inQuotes;
      quoteOpenedAt = i;
      inWord = true;
    } else if (!inQuotes && (c == u' ' || c == u'\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      // The plain text up to the next character with a meaning goes over in one piece.
      std::size_t stop = i + 1;
      while (stop < line.size() && !meansSomething(line[stop], inQuotes)) ++stop;
      const std::u16string_view text = line.substr(i, stop - i);
      const bool endsWord = stop == line.size() || (!inQuotes && (line[stop] == u' ' || line[stop] == u'\t'));
      if (!inWord && endsWord) {
        words.emplace_back(text);  // the common word, plain text alone, made at its size
      } else {
        word.append(text);
        inWord = true;
      }
      i = stop - 1;
    }
  }
  if (inQuotes) {
    return std::unexpected("the quote at column " + std::to_string(quoteOpenedAt + 1) + " is never closed");
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace host::shell
