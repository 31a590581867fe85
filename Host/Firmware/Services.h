// The EFIAPI functions behind the boot and runtime service tables.
#ifndef HOST_FIRMWARE_SERVICES_H_
#define HOST_FIRMWARE_SERVICES_H_

#include <Uefi.h>

namespace host::fw {

// Every slot gets a function: the implemented services, and a loud stub for the rest.
void bindBootServices(EFI_BOOT_SERVICES& table);
void bindRuntimeServices(EFI_RUNTIME_SERVICES& table);
// The variable and time services of the runtime table.
void bindVariableServices(EFI_RUNTIME_SERVICES& table);

}  // namespace host::fw

#endif
