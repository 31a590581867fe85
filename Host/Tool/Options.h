// The uefi-host command's options: one table that the parser, --help, the
// manual page and the shell completion all read, so none of them can name an
// option the others do not know.
#ifndef HOST_TOOL_OPTIONS_H_
#define HOST_TOOL_OPTIONS_H_

#include "Tool/Arguments.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace host::tool {

// What an option's value is, for the help's listing and for completion.
enum class ValueKind {
  None,       // a flag
  Text,       // anything
  Directory,  // a folder of the host
  File,       // a file of the host
  ShellMode,  // one of the shell worlds' names, listed under the option
};

struct Option {
  std::string_view name;       // "--volume"
  char shortName;              // 'C' for -C, or 0
  std::string_view valueName;  // "DIR" in the help, empty for a flag
  ValueKind kind;
  std::string_view help;  // lines of at most 59 characters (80 columns in --help), joined by \n
  // Records the option (and its value) in the request; the error is one line.
  std::expected<void, std::string> (*apply)(Request& request, std::string_view value);
};

std::span<const Option> options();

// The option a long argument names ("--volume", without "=value"): by its
// whole name or by a prefix of one name only. The error is one line: an
// ambiguous prefix lists the names it begins, an unknown name suggests the
// nearest one when it is a likely misspelling.
std::expected<const Option*, std::string> findLongOption(std::string_view name);

// The option of a short form (-C is 'C'), or null.
const Option* findShortOption(char letter);

}  // namespace host::tool

#endif
