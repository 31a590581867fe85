// How the shell cuts a command line into words.
#ifndef HOST_SHELL_COMMAND_LINE_H_
#define HOST_SHELL_COMMAND_LINE_H_

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

// The words of a line one after another in one buffer, each followed by a
// NUL, as an argument vector holds them: nothing is allocated per word.
struct SplitLine {
  std::u16string text;
  std::vector<std::size_t> starts;  // of each word in text

  std::size_t size() const { return starts.size(); }
  std::u16string_view word(std::size_t index) const {  // without its NUL
    const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
    return std::u16string_view(text).substr(starts[index], end - 1 - starts[index]);
  }
};

// Spaces and tabs separate words; double quotes group and are removed, so ""
// is an empty word; ^ takes the next character literally, inside quotes too.
// An unterminated quote and a ^ that ends the line are errors. Splitting
// stops once `mostWords` words are whole: what follows them is not read.
std::expected<SplitLine, std::string> splitLine(std::u16string_view line,
                                                std::size_t mostWords = std::numeric_limits<std::size_t>::max());
// How much of the front of a line splitting its first `count` words reads:
// they split from that front alone as they do from the whole line. The
// blanks, quotes and carets that decide it are ASCII, so a line in UTF-8 is
// cut where its UTF-16 form is, between two code points.
template <typename Unit>
std::size_t wordsEnd(std::basic_string_view<Unit> line, std::size_t count);
extern template std::size_t wordsEnd(std::basic_string_view<char> line, std::size_t count);
extern template std::size_t wordsEnd(std::basic_string_view<char16_t> line, std::size_t count);
// The same words, each a string of its own.
std::expected<std::vector<std::u16string>, std::string> splitCommandLine(std::u16string_view line);

}  // namespace host::shell

#endif
