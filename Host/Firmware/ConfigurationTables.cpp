#include "Firmware/ConfigurationTables.h"

#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace host::fw {
namespace {

// Room for the machine's tables and those images add, so that the list
// seldom moves; it may, as UEFI allows.
constexpr std::size_t kRoom = 16;

bool sameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

ConfigurationTables::ConfigurationTables(std::function<void(EFI_CONFIGURATION_TABLE*, UINTN)> published)
    : published_(std::move(published)) {
  entries_.reserve(kRoom);
  published_(nullptr, 0);
}

EFI_STATUS ConfigurationTables::install(const EFI_GUID& guid, VOID* table) {
  const auto known =
      std::ranges::find_if(entries_, [&](const auto& entry) { return sameGuid(entry.VendorGuid, guid); });
  if (known == entries_.end()) {
    if (!table) return EFI_NOT_FOUND;
    try {
      entries_.push_back({guid, table});
    } catch (const std::bad_alloc&) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (table) {
    known->VendorTable = table;
  } else {
    entries_.erase(known);
  }
  published_(entries_.empty() ? nullptr : entries_.data(), entries_.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI installConfigurationTable(EFI_GUID* guid, VOID* table) {
  const BootCall<"InstallConfigurationTable"> call(guid, table);
  Firmware& firmware = activeFirmware();
  if (!guid) return call.returns(EFI_INVALID_PARAMETER);
  const EFI_STATUS status = firmware.configurationTables().install(*guid, table);
  // Those waiting for the table learn of it through the event group of its GUID.
  if (status == EFI_SUCCESS) firmware.events().signalGroup(*guid);
  return call.returns(status);
}

}  // namespace host::fw
