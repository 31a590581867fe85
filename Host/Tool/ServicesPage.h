// The table of what the platform provides, as docs/services.md shows it,
// made from the rows the platform binds its tables from.
#ifndef HOST_TOOL_SERVICES_PAGE_H_
#define HOST_TOOL_SERVICES_PAGE_H_

#include <string>
#include <string_view>

namespace host::tool {

// The lines that stand between the markers below in docs/services.md.
std::string servicesTable();

inline constexpr std::string_view kServicesTableBegins =
    "<!-- The table and notes below are written by `build/bin/uefi-host-pages services docs/services.md`. -->\n";
inline constexpr std::string_view kServicesTableEnds = "<!-- End of the written table. -->\n";

// `page` with the text between the markers replaced by servicesTable(); empty when a marker is missing.
std::string withServicesTable(std::string_view page);

}  // namespace host::tool

#endif
