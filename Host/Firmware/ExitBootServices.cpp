// ExitBootServices: the OS loader takes the machine over. The map key it
// passes must be that of the memory map as it is now, else the call is
// EFI_INVALID_PARAMETER and changes nothing, so that the loader reads the map
// again and retries, as loaders do. The first call signals the group of the
// moment before ExitBootServices checks anything; a call that succeeds
// signals the EVT_SIGNAL_EXIT_BOOT_SERVICES events and the exit's group, once
// their notify functions have run boot services are gone
// (Firmware::exitBootServices), and the image goes on alone.
#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"
#include "Isolation/Containment.h"

#include <Guid/EventGroup.h>

#include <string>

namespace host::fw {

EFI_STATUS EFIAPI exitBootServices(EFI_HANDLE imageHandle, UINTN mapKey) {
  const BootCall<"ExitBootServices"> call(imageHandle, mapKey);
  Firmware& firmware = activeFirmware();
  Events& events = firmware.events();
  // The notify functions that run follow the call in the trace.
  const auto open = firmware.trace().begin(call.service(), call.arguments());
  events.beginExitBootServices(gEfiEventBeforeExitBootServicesGuid);
  if (mapKey != firmware.pages().mapKey()) {
    firmware.trace().end(open, EFI_INVALID_PARAMETER, {"the memory map has changed since that key"});
    return EFI_INVALID_PARAMETER;
  }
  events.exitBootServices(gEfiEventExitBootServicesGuid);
  firmware.trace().end(open, EFI_SUCCESS, {TraceValue{}});
  firmware.exitBootServices(std::string(isolation::runningImageName()));
  return EFI_SUCCESS;
}

}  // namespace host::fw
