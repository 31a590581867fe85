// How the shell cuts a command line into words.
#ifndef HOST_SHELL_COMMAND_LINE_H_
#define HOST_SHELL_COMMAND_LINE_H_

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

// Spaces and tabs separate words; double quotes group and are removed, so ""
// is an empty word; ^ takes the next character literally, inside quotes too.
// An unterminated quote and a ^ that ends the line are errors.
std::expected<std::vector<std::u16string>, std::string> splitCommandLine(std::u16string_view line);

}  // namespace host::shell

#endif
