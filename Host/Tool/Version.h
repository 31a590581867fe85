// The version uefi-host was built as; the definitions are written by the
// build (cmake/WriteVersion.cmake) on every build, from the project and git.
#ifndef HOST_TOOL_VERSION_H_
#define HOST_TOOL_VERSION_H_

#include <string_view>

namespace host::tool {

std::string_view projectVersion();
// The commit the sources were checked out at, "-dirty" when they differ from
// it; empty when they are not a git checkout of their own.
std::string_view buildCommit();

}  // namespace host::tool

#endif
