#include <Library/ShellCEntryLib.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/ShellParameters.h>

namespace {
// What an image started by no shell ends with.
constexpr EFI_STATUS kNotStartedByAShell = (EFI_STATUS)-1;

template <typename Protocol>
Protocol *Find(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle, EFI_GUID *Guid) {
  VOID *Interface = NULL;
  if (EFI_ERROR(BootServices->OpenProtocol(ImageHandle, Guid, &Interface, ImageHandle, NULL,
                                           EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return (Protocol *)Interface;
}
}  // namespace

extern "C" EFI_STATUS EFIAPI ShellCEntryLib(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  if (auto *Parameters = Find<EFI_SHELL_PARAMETERS_PROTOCOL>(BootServices, ImageHandle,
                                                             &gEfiShellParametersProtocolGuid)) {
    return (EFI_STATUS)ShellAppMain(Parameters->Argc, Parameters->Argv);
  }
  if (auto *Interface = Find<EFI_SHELL_INTERFACE>(BootServices, ImageHandle, &gEfiShellInterfaceGuid)) {
    return (EFI_STATUS)ShellAppMain(Interface->Argc, Interface->Argv);
  }
  return kNotStartedByAShell;
}
