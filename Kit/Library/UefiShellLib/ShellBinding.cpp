// Binds the running shell before main: the UEFI Shell 2.0 protocols, or the
// EFI Shell 1.x ones when a 2.0 one is missing. Whatever is found stays bound,
// complete pair or not; the destructor closes what was opened.
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiShellLibInternal.h"

namespace {
// The protocol of each binding: one table serves opening and closing them all.
constexpr EFI_GUID* kBindingGuid[ShellBindingCount] = {
    &gEfiShellProtocolGuid,
    &gEfiShellParametersProtocolGuid,
    &gEfiShellEnvironment2Guid,
    &gEfiShellInterfaceGuid,
};

// The handle each binding was opened on, for closing it: null when nothing
// was opened, as for a 2.0 shell found by LocateProtocol.
EFI_HANDLE mOpenedOn[ShellBindingCount];

BOOLEAN Open(SHELL_BINDING Binding, EFI_HANDLE Handle, EFI_HANDLE Agent) {
  VOID* Found = NULL;
  if (EFI_ERROR(
          gBS->OpenProtocol(Handle, kBindingGuid[Binding], &Found, Agent, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Found == NULL) {
    return FALSE;
  }
  mShellBinding[Binding] = Found;
  mOpenedOn[Binding] = Handle;
  return TRUE;
}

VOID Close(SHELL_BINDING Binding, EFI_HANDLE Agent) {
  if (mOpenedOn[Binding] != NULL) {
    gBS->CloseProtocol(mOpenedOn[Binding], kBindingGuid[Binding], Agent, NULL);
    mOpenedOn[Binding] = NULL;
  }
  mShellBinding[Binding] = NULL;
}

// Only an environment that carries the extension signature is an EFI Shell 1.x.
BOOLEAN OpenEnvironment2(EFI_HANDLE Handle, EFI_HANDLE Agent) {
  if (!Open(ShellBindingEnvironment2, Handle, Agent)) {
    return FALSE;
  }
  auto* Environment2 = (EFI_SHELL_ENVIRONMENT2*)mShellBinding[ShellBindingEnvironment2];
  if (CompareGuid(&Environment2->SESGuid, &gEfiShellEnvironment2ExtGuid)) {
    return TRUE;
  }
  Close(ShellBindingEnvironment2, Agent);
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
  EFI_HANDLE* Handles = (EFI_HANDLE*)AllocatePool(Size);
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
VOID* mShellBinding[ShellBindingCount];

EFI_STATUS EFIAPI ShellLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) SystemTable;
  if (!Open(ShellBindingShell, ImageHandle, ImageHandle)) {
    VOID* Found = NULL;
    if (!EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, NULL, &Found))) {
      mShellBinding[ShellBindingShell] = Found;
    }
  }
  Open(ShellBindingParameters, ImageHandle, ImageHandle);
  if (mShellBinding[ShellBindingShell] != NULL && mShellBinding[ShellBindingParameters] != NULL) {
    return EFI_SUCCESS;
  }

  BindEnvironment2(ImageHandle);
  Open(ShellBindingInterface, ImageHandle, ImageHandle);
  return mShellBinding[ShellBindingEnvironment2] != NULL && mShellBinding[ShellBindingInterface] != NULL
             ? EFI_SUCCESS
             : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ShellLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) SystemTable;
  for (UINTN Binding = 0; Binding < ShellBindingCount; ++Binding) {
    Close((SHELL_BINDING)Binding, ImageHandle);
  }
  return EFI_SUCCESS;
}
}
