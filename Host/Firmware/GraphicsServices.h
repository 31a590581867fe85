// EFI_GRAPHICS_OUTPUT_PROTOCOL's members over the screen (Graphics.h), bound
// from their rows as every table is (ServiceTable.h).
#ifndef HOST_FIRMWARE_GRAPHICS_SERVICES_H_
#define HOST_FIRMWARE_GRAPHICS_SERVICES_H_

#include "Firmware/LoudStub.h"

#include <Protocol/GraphicsOutput.h>

#include <vector>

namespace host::fw {

void bindGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL& protocol);
// After ExitBootServices: every member ends the run, naming itself (BootServicesGone.h).
void goneGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_GRAPHICS_OUTPUT_PROTOCOL& protocol);
ServiceListing graphicsOutputListing();

}  // namespace host::fw

#endif
