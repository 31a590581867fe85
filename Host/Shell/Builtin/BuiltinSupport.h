// What the built-in commands share: words compared as the shell compares
// them, their one-line messages, numbers as the shell prints them, and the
// options a command takes before its operands.
#ifndef HOST_SHELL_BUILTIN_BUILTIN_SUPPORT_H_
#define HOST_SHELL_BUILTIN_BUILTIN_SUPPORT_H_

#include "Shell/Builtins.h"
#include "Support/CaseFold.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

class Shell;

using Words = std::span<const std::u16string>;

std::u16string fromAscii(std::string_view text);
std::u16string joinWords(Words words);

// Prints the message and its line break; the SHELL_STATUS as the result.
BuiltinResult fail(Shell& shell, std::u16string_view message, UINTN status);
// "cmd: Invalid argument - 'word'", as the real shell refuses an operand.
BuiltinResult invalidArgument(Shell& shell, std::u16string_view command, std::u16string_view word);
// "cmd: Cannot open file - 'name'", the real shell's message for a file it cannot reach.
BuiltinResult cannotOpen(Shell& shell, std::u16string_view command, std::u16string_view name);

// 3776 as "3,776", right-aligned in `width` columns.
std::u16string withSeparators(std::uint64_t value, std::size_t width = 0);
std::u16string padLeft(std::u16string text, std::size_t width);

// A status as the real shell words it: "Success", "Write Protected".
std::u16string statusWords(EFI_STATUS status);

// Bytes as the real shell dumps them, 16 a line: "  00000000: 00 01 .. 07-08 .. 0F  *................*".
std::u16string hexDump(std::span<const std::byte> bytes, std::size_t indent = 2);

// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", and back; none when the text is not one.
std::u16string guidForm(const EFI_GUID& guid);
std::optional<EFI_GUID> parseGuid(std::u16string_view text);

// A command's words split into the options it knows (by name, without regard
// to case) and its operands; an option it does not know, or one that takes a
// value (named with a closing ':' in `known`, "-guid:") without it, is the error.
struct ParsedWords {
  std::vector<std::u16string_view> options;  // as the table names them, without the ':'
  std::vector<std::pair<std::u16string_view, std::u16string>> values;
  std::vector<std::u16string> operands;
  bool has(std::u16string_view option) const;
  const std::u16string* value(std::u16string_view option) const;
};
struct WordsError {
  std::u16string word;
  bool missingValue;
};
std::expected<ParsedWords, WordsError> parseWords(Words words, std::span<const std::u16string_view> known);
// The same, with the real shell's message printed: "cmd: Unknown flag - '-x'".
std::expected<ParsedWords, BuiltinResult> parseOrFail(Shell& shell, Words words,
                                                      std::span<const std::u16string_view> known);

}  // namespace host::shell

#endif
