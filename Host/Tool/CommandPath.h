// A command typed as a path of the host, as people type one for any program:
// ./hello.efi, /abs/hello.efi, ../w/hello.efi. With no --volume, the file's
// folder becomes FS0: (read-only unless --writable) and the command its name
// there; UEFI paths use backslashes, so a slash tells such a path.
#ifndef HOST_TOOL_COMMAND_PATH_H_
#define HOST_TOOL_COMMAND_PATH_H_

#include "Tool/Arguments.h"

#include <expected>
#include <string>

namespace host::tool {

// Makes the request run the host file its command names. The error is the
// one line for a path that names no file: its exit status is kExitNotFound.
std::expected<void, std::string> takeHostPath(Request& request);

}  // namespace host::tool

#endif
