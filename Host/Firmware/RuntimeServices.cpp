// The runtime services table, bound from its rows (RuntimeServices.h).
#include "Firmware/RuntimeServices.h"

#include "Firmware/LoudStub.h"
#include "Firmware/Services.h"

namespace host::fw {

std::vector<SlotState> slotStates(const EFI_RUNTIME_SERVICES& table) { return slotStatesOf<kRuntimeServices>(table); }

ServiceListing runtimeServiceListing() { return listingOf<kRuntimeServices>(); }

void bindRuntimeServices(EFI_RUNTIME_SERVICES& table) { bindTable<kRuntimeServices>(table); }

}  // namespace host::fw
