// SetVirtualAddressMap and ConvertPointer: once boot services are gone, the
// OS tells the firmware once where it has mapped the runtime regions of the
// memory map. The map given must place every region the firmware's map marks
// EFI_MEMORY_RUNTIME and nothing else; the EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE
// events (and the group) are signalled, and their notify functions convert
// their pointers with ConvertPointer, which works only while they run. The
// platform's own runtime services are host code in no region of the map, so
// they stay callable where they are.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Firmware/RuntimeServices.h"

#include <Guid/EventGroup.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host::fw {
namespace {

// The map SetVirtualAddressMap was given, while its notify functions run.
constinit const std::vector<EFI_MEMORY_DESCRIPTOR>* gConverting = nullptr;

}  // namespace

EFI_STATUS EFIAPI setVirtualAddressMap(UINTN memoryMapSize, UINTN descriptorSize, UINT32 descriptorVersion,
                                       EFI_MEMORY_DESCRIPTOR* virtualMap) {
  const RuntimeCall<"SetVirtualAddressMap"> call(memoryMapSize, descriptorSize, descriptorVersion, virtualMap);
  Firmware& firmware = activeFirmware();
  if (!firmware.bootServicesExitedBy()) return call.returns(EFI_UNSUPPORTED, "boot services are still there");
  if (descriptorVersion != EFI_MEMORY_DESCRIPTOR_VERSION || descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR) ||
      descriptorSize % 8 != 0 || memoryMapSize % descriptorSize != 0 || !virtualMap) {
    return call.returns(EFI_INVALID_PARAMETER, TraceValue{});
  }
  if (!firmware.firstVirtualAddressMap()) return call.returns(EFI_UNSUPPORTED, "the map was set already");
  std::vector<EFI_MEMORY_DESCRIPTOR> given(memoryMapSize / descriptorSize);
  for (std::size_t i = 0; i < given.size(); ++i) {
    std::memcpy(&given[i], reinterpret_cast<const std::byte*>(virtualMap) + i * descriptorSize, sizeof given[i]);
  }
  const auto placed = [&](const EFI_MEMORY_DESCRIPTOR& region) {
    for (const auto& entry : given) {
      if (entry.PhysicalStart == region.PhysicalStart && entry.NumberOfPages == region.NumberOfPages) return true;
    }
    return false;
  };
  const std::vector<EFI_MEMORY_DESCRIPTOR> map = currentMap();
  for (const auto& region : map) {
    if ((region.Attribute & EFI_MEMORY_RUNTIME) == 0) continue;
    if (!placed(region)) return call.returns(EFI_NO_MAPPING, "a runtime region has no virtual address");
  }
  for (const auto& entry : given) {
    const bool known = std::ranges::any_of(map, [&](const EFI_MEMORY_DESCRIPTOR& region) {
      return (region.Attribute & EFI_MEMORY_RUNTIME) != 0 && region.PhysicalStart == entry.PhysicalStart;
    });
    if (!known) return call.returns(EFI_NOT_FOUND, "a region given is no runtime region of the map");
  }
  gConverting = &given;
  firmware.events().signalTransition(gEfiEventVirtualAddressChangeGuid, EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE);
  gConverting = nullptr;
  return call.returns(EFI_SUCCESS, TraceValue{});
}

EFI_STATUS EFIAPI convertPointer(UINTN debugDisposition, VOID** address) {
  const RuntimeCall<"ConvertPointer"> call(debugDisposition, address);
  if (!gConverting) return call.returns(EFI_UNSUPPORTED, "only while SetVirtualAddressMap signals its events");
  if (!address) return call.returns(EFI_INVALID_PARAMETER, TraceValue{});
  if (!*address && (debugDisposition & EFI_OPTIONAL_PTR) != 0) return call.returns(EFI_SUCCESS, TraceValue{});
  const auto physical = reinterpret_cast<std::uintptr_t>(*address);
  for (const auto& entry : *gConverting) {
    if (physical >= entry.PhysicalStart && physical - entry.PhysicalStart < entry.NumberOfPages * EFI_PAGE_SIZE) {
      *address =
          reinterpret_cast<VOID*>(static_cast<std::uintptr_t>(physical - entry.PhysicalStart + entry.VirtualStart));
      return call.returns(EFI_SUCCESS, TraceValue{});
    }
  }
  return call.returns(EFI_NOT_FOUND, TraceValue{});
}

}  // namespace host::fw
