// Calls a runtime service that returns a status and a shell member that
// returns nothing, neither of which the platform provides, the first one
// twice; what the member leaves where a value is returned is printed.
#include "Probe.h"

#include <Protocol/EfiShellEnvironment2.h>

namespace {

// AddProt, VOID as declared, read as if it gave a pointer: its stub must leave 0 there, not a status.
typedef VOID*(EFIAPI* ADD_PROT_AS_VALUE)(IN EFI_GUID* Protocol, IN VOID* DumpToken, IN VOID* DumpInfo,
                                         IN CHAR16* IdString);

EFI_GUID gProtocolGuid = {0x1E5C2A47, 0x0B9D, 0x4F63, {0x8A, 0x21, 0x5D, 0x7E, 0x90, 0x3C, 0x14, 0xB2}};

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  Probe Say(SystemTable);
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  for (int Call = 0; Call < 2; ++Call) {
    UINT64 Largest = 0;
    EFI_RESET_TYPE Reset = EfiResetCold;
    Say.Text(u"QueryCapsuleCapabilities ")
        .Hex0x(SystemTable->RuntimeServices->QueryCapsuleCapabilities(nullptr, 0, &Largest, &Reset))
        .End();
  }
  EFI_SHELL_ENVIRONMENT2* Environment = nullptr;
  if (Bs->LocateProtocol(&gEfiShellEnvironment2Guid, nullptr, (VOID**)&Environment) == EFI_SUCCESS) {
    VOID* Left = ((ADD_PROT_AS_VALUE)Environment->AddProt)(&gProtocolGuid, nullptr, nullptr, (CHAR16*)u"Probed");
    Say.Text(u"AddProt ").Hex0x((UINTN)Left).End();
  }
  return EFI_SUCCESS;
}
