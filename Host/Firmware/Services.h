// The EFIAPI functions behind the boot and runtime service tables.
#ifndef HOST_FIRMWARE_SERVICES_H_
#define HOST_FIRMWARE_SERVICES_H_

#include "Firmware/LoudStub.h"

#include <Uefi.h>

#include <vector>

namespace host::fw {

// Every slot gets a function: the implemented services, and a loud stub for the rest.
void bindBootServices(EFI_BOOT_SERVICES& table);
void bindRuntimeServices(EFI_RUNTIME_SERVICES& table);
// Which slots of a bound table are services and which are stubs, in table order.
std::vector<SlotState> slotStates(const EFI_BOOT_SERVICES& table);
std::vector<SlotState> slotStates(const EFI_RUNTIME_SERVICES& table);
// What the rows of each table say (ServiceTable.h).
ServiceListing bootServiceListing();
ServiceListing runtimeServiceListing();
ServiceListing fileSystemServiceListing();
ServiceListing fileServiceListing();
ServiceListing blockIoServiceListing();
ServiceListing diskIoServiceListing();

}  // namespace host::fw

#endif
