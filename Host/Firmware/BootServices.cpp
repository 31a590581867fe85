// The boot services table, bound from its rows (BootServices.h).
#include "Firmware/BootServices.h"

#include "Firmware/LoudStub.h"
#include "Firmware/Services.h"

namespace host::fw {

std::vector<SlotState> slotStates(const EFI_BOOT_SERVICES& table) { return slotStatesOf<kBootServices>(table); }

ServiceListing bootServiceListing() { return listingOf<kBootServices>(); }

void bindBootServices(EFI_BOOT_SERVICES& table) { bindTable<kBootServices>(table); }

}  // namespace host::fw
