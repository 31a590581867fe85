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
  None,        // a flag
  Text,        // anything
  Directory,   // a folder of the host
  File,        // a file of the host
  ShellMode,   // one of the shell worlds' names, listed under the option
};

struct Option {
  std::string_view name;       // "--volume"
  std::string_view alias;      // "-h", or empty
  std::string_view valueName;  // "DIR" in the help, empty for a flag
  ValueKind kind;
  std::string_view help;       // lines of at most 59 characters (80 columns in --help), joined by \n
  // Records the option (and its value) in the request; the error is one line.
  std::expected<void, std::string> (*apply)(Request& request, std::string_view value);
};

std::span<const Option> options();

// The option spelled `argument` (its name or its alias), or null.
const Option* findOption(std::string_view argument);

}  // namespace host::tool

#endif
