// Binds the running shell before main: the UEFI Shell 2.0 protocols, or the
// EFI Shell 1.x ones when a 2.0 one is missing. Whatever is found stays bound,
// complete pair or not; the destructor closes what was opened.
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiShellLibInternal.h"

extern "C" {
EFI_SHELL_PROTOCOL *gEfiShellProtocol;
EFI_SHELL_PARAMETERS_PROTOCOL *gEfiShellParametersProtocol;
EFI_SHELL_ENVIRONMENT2 *mEfiShellEnvironment2;
EFI_SHELL_INTERFACE *mEfiShellInterface;
}

namespace {
// The handle each binding was opened on, for closing it: null when nothing
// was opened, as for a 2.0 shell found by LocateProtocol.
struct OpenedOn {
  EFI_HANDLE Shell;
  EFI_HANDLE Parameters;
  EFI_HANDLE Environment2;
  EFI_HANDLE Interface;
};
OpenedOn mOpenedOn;

// The interface Guid names on Handle, opened for Agent, or NULL. One copy
// serves every protocol; the typed Open below is what inlines.
VOID *OpenInterface(EFI_HANDLE Handle, EFI_GUID *Guid, EFI_HANDLE Agent) {
  VOID *Found = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, Guid, &Found, Agent, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return Found;
}

template <typename Protocol>
BOOLEAN Open(EFI_HANDLE Handle, EFI_GUID *Guid, EFI_HANDLE Agent, Protocol *&Interface, EFI_HANDLE &OpenedOn) {
  VOID *Found = OpenInterface(Handle, Guid, Agent);
  if (Found == NULL) {
    return FALSE;
  }
  Interface = (Protocol *)Found;
  OpenedOn = Handle;
  return TRUE;
}

VOID Close(EFI_HANDLE &OpenedOn, EFI_GUID *Guid, EFI_HANDLE Agent) {
  if (OpenedOn != NULL) {
    gBS->CloseProtocol(OpenedOn, Guid, Agent, NULL);
    OpenedOn = NULL;
  }
}

// Only an environment that carries the extension signature is an EFI Shell 1.x.
BOOLEAN OpenEnvironment2(EFI_HANDLE Handle, EFI_HANDLE Agent) {
  if (!Open(Handle, &gEfiShellEnvironment2Guid, Agent, mEfiShellEnvironment2, mOpenedOn.Environment2)) {
    return FALSE;
  }
  if (CompareGuid(&mEfiShellEnvironment2->SESGuid, &gEfiShellEnvironment2ExtGuid)) {
    return TRUE;
  }
  Close(mOpenedOn.Environment2, &gEfiShellEnvironment2Guid, Agent);
  mEfiShellEnvironment2 = NULL;
  return FALSE;
}

// The image handle first, then every handle carrying the protocol in the firmware's order.
VOID BindEnvironment2(EFI_HANDLE ImageHandle) {
  if (OpenEnvironment2(ImageHandle, ImageHandle)) {
    return;
  }
  UINTN Size = 0;
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiShellEnvironment2Guid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  EFI_HANDLE *Handles = (EFI_HANDLE *)AllocatePool(Size);
  if (Handles == NULL) {
    return;
  }
  if (!EFI_ERROR(gBS->LocateHandle(ByProtocol, &gEfiShellEnvironment2Guid, NULL, &Size, Handles))) {
    for (UINTN Index = 0; Index < Size / sizeof(EFI_HANDLE); ++Index) {
      if (Handles[Index] != ImageHandle && OpenEnvironment2(Handles[Index], ImageHandle)) {
        break;
      }
    }
  }
  FreePool(Handles);
}
}  // namespace

extern "C" {
EFI_STATUS EFIAPI ShellLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID)SystemTable;
  if (!Open(ImageHandle, &gEfiShellProtocolGuid, ImageHandle, gEfiShellProtocol, mOpenedOn.Shell)) {
    VOID *Found = NULL;
    if (!EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, NULL, &Found))) {
      gEfiShellProtocol = (EFI_SHELL_PROTOCOL *)Found;
    }
  }
  Open(ImageHandle, &gEfiShellParametersProtocolGuid, ImageHandle, gEfiShellParametersProtocol,
       mOpenedOn.Parameters);
  if (gEfiShellProtocol != NULL && gEfiShellParametersProtocol != NULL) {
    return EFI_SUCCESS;
  }

  BindEnvironment2(ImageHandle);
  Open(ImageHandle, &gEfiShellInterfaceGuid, ImageHandle, mEfiShellInterface, mOpenedOn.Interface);
  return mEfiShellEnvironment2 != NULL && mEfiShellInterface != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ShellLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID)SystemTable;
  Close(mOpenedOn.Shell, &gEfiShellProtocolGuid, ImageHandle);
  Close(mOpenedOn.Parameters, &gEfiShellParametersProtocolGuid, ImageHandle);
  Close(mOpenedOn.Environment2, &gEfiShellEnvironment2Guid, ImageHandle);
  Close(mOpenedOn.Interface, &gEfiShellInterfaceGuid, ImageHandle);
  gEfiShellProtocol = NULL;
  gEfiShellParametersProtocol = NULL;
  mEfiShellEnvironment2 = NULL;
  mEfiShellInterface = NULL;
  return EFI_SUCCESS;
}
}
