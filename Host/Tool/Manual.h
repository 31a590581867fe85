// What uefi-host says of itself: --help, --version and the manual page
// uefi-host(1), all written from the option table and one set of texts.
#ifndef HOST_TOOL_MANUAL_H_
#define HOST_TOOL_MANUAL_H_

#include <string>

namespace host::tool {

std::string helpText();
std::string versionText();
std::string manualPage();  // roff, for man(1)

}  // namespace host::tool

#endif
