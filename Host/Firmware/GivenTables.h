// A real machine's ACPI and SMBIOS tables, given to describe instead of the
// hosted machine's own: checked here as they are read, so that a table that
// does not hold together is refused with one line before any image runs,
// rather than handed to one.
#ifndef HOST_FIRMWARE_GIVEN_TABLES_H_
#define HOST_FIRMWARE_GIVEN_TABLES_H_

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace host::fw {

using TableBytes = std::vector<std::uint8_t>;

struct GivenTables {
  // Whole ACPI tables (an FADT, the DSDT, an optional FACS, any others), as
  // acpiTablesOf() accepted them; none: the hosted machine's own.
  std::vector<TableBytes> acpi;
  // The SMBIOS structures, as smbiosStructuresOf() found them; empty: the hosted machine's own.
  TableBytes smbios;
};

// The largest table either kind may bring: a real machine's DSDT is some hundred KiB.
inline constexpr std::size_t kGivenTableLimit = 4u << 20;

// One ACPI table, as acpidump -b or /sys/firmware/acpi/tables hold it, or
// none when it is one the platform makes itself (the RSDP, XSDT and RSDT
// that lead to the others). The error names what does not hold.
std::expected<bool, std::string> isGivenAcpiTable(std::span<const std::uint8_t> bytes);

// The tables together: exactly one FADT, the DSDT it needs, at most one FACS.
std::expected<void, std::string> checkAcpiSet(std::span<const TableBytes> tables);

// The structures of an SMBIOS dump: dmidecode --dump-bin's file (an SMBIOS
// 2.1 or 3.0 entry point whose address is where the structures begin in the
// file) or the structures alone (/sys/firmware/dmi/tables/DMI). Each must
// end inside the data with its strings; what follows the end-of-table
// structure is not part of them.
std::expected<TableBytes, std::string> smbiosStructuresOf(std::span<const std::uint8_t> file);

}  // namespace host::fw

#endif
