/*
 * Turns typed words into options, values and operands, and turns numbers, statuses, bytes and
 * GUIDs into the text that commands print. Parsing and formatting work on their arguments alone
 * and keep no state; only fail and the functions built on it write to the shell. An error ends in
 * fail, which prints one line and hands back the result for the command to return. parseOrFail
 * joins the two halves: it runs parseWords and turns its error into such a printed result.
 */
#include "Shell/Builtin/BuiltinSupport.h"

#include "Shell/Shell.h"
#include "Support/CaseFold.h"
#include "Support/Describe.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace host::shell {

// Widens each byte to one UTF-16 unit without decoding, which is right for 7-bit text only.
std::u16string fromAscii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string joinWords(Words words) {
  std::u16string text;
  // The space depends on the text so far, so there is none in front of the first word.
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
  return fail(shell, std::u16string(command) + u": Cannot open file - '" + std::u16string(name) + u"'", kShellNotFound);
}

// Text already as wide as the column, or wider, is returned whole and not cut.
std::u16string padLeft(std::u16string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), u' ');
  return text;
}

// Builds the digits from the lowest up and reverses them at the end: 3776 is collected as "677,3"
// and becomes "3,776". The test for n == 0 lets the loop run once for 0, which would otherwise
// print nothing.
std::u16string withSeparators(std::uint64_t value, std::size_t width) {
  std::u16string digits;
  for (std::size_t n = 0; n == 0 || value != 0; ++n, value /= 10) {
    if (n != 0 && n % 3 == 0) digits += u',';
    digits += static_cast<char16_t>(u'0' + value % 10);
  }
  std::ranges::reverse(digits);
  return padLeft(std::move(digits), width);
}

std::u16string statusWords(EFI_STATUS status) {
  const std::string text = statusText(status);
  // Keeps what stands before the first " (". Without one, find gives npos and substr returns the
  // whole text.
  return fromAscii(text.substr(0, text.find(" (")));
}

std::u16string hexDump(std::span<const std::byte> bytes, std::size_t indent) {
  std::u16string text;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    // The last line may be shorter than 16 bytes; subspan must not be asked for more than is left.
    const auto line = bytes.subspan(at, std::min<std::size_t>(16, bytes.size() - at));
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08zX: ", at);
    std::u16string hexPart;
    std::u16string shown;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto byte = static_cast<unsigned>(line[i]);
      char digits[4];
      // The dash joins the eighth and ninth bytes, so a line of 8 or fewer ends in a space
      // instead.
      std::snprintf(digits, sizeof digits, "%02X%c", byte, i == 7 && line.size() > 8 ? '-' : ' ');
      hexPart += fromAscii(digits);
      shown += byte >= 0x20 && byte < 0x7F ? static_cast<char16_t>(byte) : u'.';
    }
    // 16 bytes at 3 characters each; a short last line is filled up so that its text column stays
    // under the others.
    hexPart.resize(48, u' ');
    text += std::u16string(indent, u' ') + fromAscii(offset) + hexPart + u" *" + shown + u"*\r\n";
  }
  return text;
}

// Data1 to Data3 are printed as numbers and Data4 byte by byte, the usual mixed form. The 36
// characters and their NUL fit the buffer.
std::u16string guidForm(const EFI_GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return fromAscii(text);
}

std::optional<EFI_GUID> parseGuid(std::u16string_view text) {
  // 8-4-4-4-12 hexadecimal digits.
  constexpr std::size_t kDashes[] = {8, 13, 18, 23};
  // 32 digits and 4 dashes. With the length fixed and each place checked below, digits ends up
  // with exactly 32 entries, which the indexing further down needs.
  if (text.size() != 36) return std::nullopt;
  std::vector<unsigned> digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (std::ranges::find(kDashes, i) != std::end(kDashes)) {
      if (c != u'-') return std::nullopt;
      continue;
    }
    const char16_t folded = foldAscii(c);
    if (folded >= u'0' && folded <= u'9')
      digits.push_back(folded - u'0');
    else if (folded >= u'a' && folded <= u'f')
      digits.push_back(folded - u'a' + 10);
    else
      return std::nullopt;
  }
  // Indexes count digits without the dashes, so Data2 starts at 8, Data3 at 12 and Data4 at 16. In
  // "8BE4DF61-93CA-...", number(8, 4) reads 9, 3, C, A and gives 0x93CA.
  const auto number = [&](std::size_t from, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value << 4 | digits[i];
    return value;
  };
  EFI_GUID guid{number(0, 8), static_cast<UINT16>(number(8, 4)), static_cast<UINT16>(number(12, 4)), {}};
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UINT8>(number(16 + 2 * i, 2));
  return guid;
}

// Finds an option of either kind, by its name as the table spells it without the ':'.
bool ParsedWords::has(std::u16string_view option) const {
  return std::ranges::find(options, option) != options.end() ||
         std::ranges::find(values, option, &std::pair<std::u16string_view, std::u16string>::first) != values.end();
}

// An option given twice yields its first value. The pointer leads into this object and is good
// only as long as values is unchanged.
const std::u16string* ParsedWords::value(std::u16string_view option) const {
  const auto found = std::ranges::find(values, option, &std::pair<std::u16string_view, std::u16string>::first);
  return found == values.end() ? nullptr : &found->second;
}

// Options and operands may come in any order, and words[0], the command's name, is skipped. The
// stored option names are views of the text in known, so that text must outlive the result.
std::expected<ParsedWords, WordsError> parseWords(Words words, std::span<const std::u16string_view> known) {
  ParsedWords parsed;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::u16string& word = words[i];
    // A lone "-" counts as an operand.
    const bool isOption = word.size() > 1 && word.front() == u'-';
    if (!isOption) {
      parsed.operands.push_back(word);
      continue;
    }
    const auto option = std::ranges::find_if(known, [&](std::u16string_view k) {
      return equalIgnoringCase(k.ends_with(u':') ? k.substr(0, k.size() - 1) : k, word);
    });
    if (option == known.end()) return std::unexpected(WordsError{word, false});
    if (!option->ends_with(u':')) {
      parsed.options.push_back(*option);
      continue;
    }
    if (i + 1 == words.size()) return std::unexpected(WordsError{word, true});
    // The next word is taken as the value whatever it looks like, even with a leading '-', and the
    // increment keeps it from being read again as an option or operand.
    parsed.values.emplace_back(option->substr(0, option->size() - 1), words[++i]);
  }
  return parsed;
}

// Needs words[0], which names the command in the message. On error the line is already printed, so
// the caller just returns the result it gets.
std::expected<ParsedWords, BuiltinResult> parseOrFail(Shell& shell, Words words,
                                                      std::span<const std::u16string_view> known) {
  auto parsed = parseWords(words, known);
  if (parsed) return std::move(*parsed);
  const auto& [word, missingValue] = parsed.error();
  return std::unexpected(
      fail(shell, words[0] + (missingValue ? u": Missing argument for flag - '" : u": Unknown flag - '") + word + u"'",
           kShellInvalidParameter));
}

}  // namespace host::shell
