#include "Shell/Builtin/BuiltinSupport.h"

#include "Shell/Shell.h"

#include <algorithm>

namespace host::shell {

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, {}, foldAscii, foldAscii);
}

std::u16string fromAscii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string joinWords(Words words) {
  std::u16string text;
  for (const auto& word : words) text += (text.empty() ? u"" : u" ") + word;
  return text;
}

BuiltinResult fail(Shell& shell, std::u16string_view message, UINTN status) {
  shell.print(std::u16string(message) + u"\r\n");
  return shellResult(status);
}

BuiltinResult invalidArgument(Shell& shell, std::u16string_view command, std::u16string_view word) {
  return fail(shell, std::u16string(command) + u": Invalid argument - '" + std::u16string(word) + u"'",
              kShellInvalidParameter);
}

BuiltinResult cannotOpen(Shell& shell, std::u16string_view command, std::u16string_view name) {
  return fail(shell, std::u16string(command) + u": Cannot open file - '" + std::u16string(name) + u"'",
              kShellNotFound);
}

std::u16string padLeft(std::u16string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), u' ');
  return text;
}

std::u16string withSeparators(std::uint64_t value, std::size_t width) {
  std::u16string digits;
  for (std::size_t n = 0; n == 0 || value != 0; ++n, value /= 10) {
    if (n != 0 && n % 3 == 0) digits += u',';
    digits += static_cast<char16_t>(u'0' + value % 10);
  }
  std::ranges::reverse(digits);
  return padLeft(std::move(digits), width);
}

bool ParsedWords::has(std::u16string_view option) const { return std::ranges::find(options, option) != options.end(); }

std::expected<ParsedWords, std::u16string> parseWords(Words words, std::span<const std::u16string_view> known) {
  ParsedWords parsed;
  for (const auto& word : words.subspan(1)) {
    const bool isOption = word.size() > 1 && word.front() == u'-';
    if (!isOption) {
      parsed.operands.push_back(word);
      continue;
    }
    const auto option = std::ranges::find_if(known, [&](std::u16string_view k) { return equalIgnoringCase(k, word); });
    if (option == known.end()) return std::unexpected(word);
    parsed.options.push_back(*option);
  }
  return parsed;
}

std::expected<ParsedWords, BuiltinResult> parseOrFail(Shell& shell, Words words,
                                                      std::span<const std::u16string_view> known) {
  auto parsed = parseWords(words, known);
  if (parsed) return std::move(*parsed);
  return std::unexpected(fail(shell, words[0] + u": Unknown flag - '" + parsed.error() + u"'", kShellInvalidParameter));
}

}  // namespace host::shell
