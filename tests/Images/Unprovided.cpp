// Calls a boot service that returns a status and a shell member that returns
// a pointer, neither of which the platform provides, the first one twice.
#include "Probe.h"

#include <Protocol/EfiShellEnvironment2.h>

namespace {

typedef CHAR16 *(EFIAPI *GET_PROT)(IN EFI_GUID *Protocol, IN BOOLEAN GenId);

EFI_GUID gTableGuid = {0x1E5C2A47, 0x0B9D, 0x4F63, {0x8A, 0x21, 0x5D, 0x7E, 0x90, 0x3C, 0x14, 0xB2}};

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID)ImageHandle;
  Probe Say(SystemTable);
  EFI_BOOT_SERVICES *Bs = SystemTable->BootServices;
  for (int Call = 0; Call < 2; ++Call) {
    Say.Text(u"InstallConfigurationTable ").Hex0x(Bs->InstallConfigurationTable(&gTableGuid, nullptr)).End();
  }
  EFI_SHELL_ENVIRONMENT2 *Environment = nullptr;
  if (Bs->LocateProtocol(&gEfiShellEnvironment2Guid, nullptr, (VOID **)&Environment) == EFI_SUCCESS) {
    CHAR16 *Name = ((GET_PROT)Environment->GetProt)(&gTableGuid, FALSE);
    Say.Text(u"GetProt ").Hex0x((UINTN)Name).End();
  }
  return EFI_SUCCESS;
}
