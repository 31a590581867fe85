// Bash completion for uefi-host, written from its option table.
#ifndef HOST_TOOL_COMPLETION_H_
#define HOST_TOOL_COMPLETION_H_

#include <string>

namespace host::tool {

// A script for bash-completion's completions folder: the options, each
// option's values (folders, files, shell modes), and the images of the
// --volume folder for the command's name.
std::string bashCompletion();

}  // namespace host::tool

#endif
