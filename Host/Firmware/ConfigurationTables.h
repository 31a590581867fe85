// The system table's configuration tables: what InstallConfigurationTable
// adds, replaces and removes, and the machine's own tables, the ACPI and
// SMBIOS ones (MachineTables.cpp), installed when the firmware starts.
#ifndef HOST_FIRMWARE_CONFIGURATION_TABLES_H_
#define HOST_FIRMWARE_CONFIGURATION_TABLES_H_

#include <Uefi.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace host::fw {

class Pages;
struct GivenTables;

class ConfigurationTables {
 public:
  // `published` is told whenever the list moved or changed, to put it in the system table.
  explicit ConfigurationTables(std::function<void(EFI_CONFIGURATION_TABLE*, UINTN)> published);

  // InstallConfigurationTable: a new GUID is added, a known one's table
  // replaced, or removed by a null table (EFI_NOT_FOUND for an unknown one).
  EFI_STATUS install(const EFI_GUID& guid, VOID* table);
  const std::vector<EFI_CONFIGURATION_TABLE>& entries() const { return entries_; }

 private:
  std::function<void(EFI_CONFIGURATION_TABLE*, UINTN)> published_;
  std::vector<EFI_CONFIGURATION_TABLE> entries_;
};

// The machine's ACPI tables (RSDP, XSDT, RSDT, FADT, MADT, DSDT) and SMBIOS
// 3.0 tables, describing the hosted machine with `ramBytes` of RAM, or those
// `given` where it has them, written into pages of the machine's memory as
// firmware places them, and installed.
void installMachineTables(ConfigurationTables& tables, Pages& pages, UINT64 ramBytes, const GivenTables& given);

}  // namespace host::fw

#endif
