#include <Library/ShellCEntryLib.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/ShellParameters.h>

namespace {
// What an image started by no shell ends with.
constexpr EFI_STATUS kNotStartedByAShell = (EFI_STATUS)-1;

// One copy for both protocols: the interface on the image handle, or NULL.
VOID* Find(EFI_BOOT_SERVICES* BootServices, EFI_HANDLE ImageHandle, EFI_GUID* Guid) {
  VOID* Interface = NULL;
  if (EFI_ERROR(BootServices->OpenProtocol(ImageHandle, Guid, &Interface, ImageHandle, NULL,
                                           EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return Interface;
}
}  // namespace

extern "C" EFI_STATUS EFIAPI ShellCEntryLib(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  EFI_BOOT_SERVICES* BootServices = SystemTable->BootServices;
  if (auto* Parameters =
          (EFI_SHELL_PARAMETERS_PROTOCOL*)Find(BootServices, ImageHandle, &gEfiShellParametersProtocolGuid)) {
    return (EFI_STATUS)ShellAppMain(Parameters->Argc, Parameters->Argv);
  }
  if (auto* Interface = (EFI_SHELL_INTERFACE*)Find(BootServices, ImageHandle, &gEfiShellInterfaceGuid)) {
    return (EFI_STATUS)ShellAppMain(Interface->Argc, Interface->Argv);
  }
  return kNotStartedByAShell;
}
