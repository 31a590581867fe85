#include "Firmware/BootServicesGone.h"

#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"
#include "Isolation/Containment.h"
#include "Support/Describe.h"

#include <cstdint>

namespace host::fw {

void calledAfterExit(std::string_view service, const void* caller) {
  // Said where the image's end is reported, as a fault is: "grub.efi called BootServices.AllocatePool at ...".
  const std::string where = isolation::whereIs(reinterpret_cast<std::uintptr_t>(caller));
  activeFirmware().images().endAll(
      EFI_ABORTED,
      concat({"called ", service, " at ", where, " after ExitBootServices: boot services are gone, the run ends"}));
}

void goneBootServices(EFI_BOOT_SERVICES& table) { fillWithGoneStubs<kBootServices>(table); }

}  // namespace host::fw
