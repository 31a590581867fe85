// The EFIAPI members of the console protocols, bound into their tables.
#ifndef HOST_FIRMWARE_CONSOLE_SERVICES_H_
#define HOST_FIRMWARE_CONSOLE_SERVICES_H_

#include <Protocol/SimpleTextInEx.h>
#include <Uefi.h>

namespace host::fw {

void bindTextOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_OUTPUT_MODE* mode);
void bindTextInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& protocol, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL& ex);

}  // namespace host::fw

#endif
