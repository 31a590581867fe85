// The files --acpi and --smbios name: a real machine's tables, read and
// checked when the options are, so that a run never starts on tables that
// do not hold together.
#ifndef HOST_TOOL_TABLE_FILES_H_
#define HOST_TOOL_TABLE_FILES_H_

#include "Firmware/GivenTables.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace host::tool {

// Every table in `folder`, one a file (as `acpidump -b` writes them, or
// /sys/firmware/acpi/tables), in the order of their names; the folders in it
// are passed over. The error is one line naming the file that is wrong.
std::expected<std::vector<fw::TableBytes>, std::string> readAcpiFolder(const std::filesystem::path& folder);

// The SMBIOS structures of `file` (dmidecode --dump-bin's, or the structures alone).
std::expected<fw::TableBytes, std::string> readSmbiosFile(const std::filesystem::path& file);

}  // namespace host::tool

#endif
