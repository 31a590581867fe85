// The EFIAPI members of the console protocols, bound into their tables from
// their rows as every table is (ServiceTable.h).
#ifndef HOST_FIRMWARE_CONSOLE_SERVICES_H_
#define HOST_FIRMWARE_CONSOLE_SERVICES_H_

#include "Firmware/LoudStub.h"

#include <Protocol/SimpleTextInEx.h>
#include <Uefi.h>

#include <vector>

namespace host::fw {

void bindTextOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_OUTPUT_MODE* mode);
void bindTextInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL& ex);
std::vector<SlotState> slotStates(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL& protocol);
ServiceListing textOutputListing();
ServiceListing textInputListing();
ServiceListing textInputExListing();

}  // namespace host::fw

#endif
