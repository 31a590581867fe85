// Scenarios of BootServices.Exit:
//   nested   Exit with EFI_NOT_READY and exit data, three calls deep
//   wrong    Exit naming another handle, which must be refused
//   parent   has the shell run "imageexit.efi nested" and reports what came back
#include "Probe.h"
#include "Scenario.h"

#include <Protocol/Shell.h>

namespace {

EFI_SYSTEM_TABLE* gSystem;
EFI_HANDLE gImage;

__attribute__((noinline)) VOID Deeper(UINTN Depth) {
  if (Depth > 0) {
    Deeper(Depth - 1);
    return;
  }
  static const CHAR16 kWhy[] = u"not ready yet";
  CHAR16* Data = nullptr;
  gSystem->BootServices->AllocatePool(EfiBootServicesData, sizeof(kWhy), (VOID**)&Data);
  for (UINTN Index = 0; Index < sizeof(kWhy) / sizeof(kWhy[0]); ++Index) Data[Index] = kWhy[Index];
  gSystem->BootServices->Exit(gImage, EFI_NOT_READY, sizeof(kWhy), Data);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gSystem = SystemTable;
  gImage = ImageHandle;
  Probe Say(SystemTable);
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  if (Is(Name, u"nested")) {
    Deeper(3);
  } else if (Is(Name, u"wrong")) {
    Say.Text(u"Exit(ConsoleOutHandle) ")
        .Hex0x(SystemTable->BootServices->Exit(SystemTable->ConsoleOutHandle, EFI_ABORTED, 0, nullptr))
        .End();
    Say.Text(u"Exit(NULL) ").Hex0x(SystemTable->BootServices->Exit(nullptr, EFI_ABORTED, 0, nullptr)).End();
    return EFI_SUCCESS;
  } else if (Is(Name, u"parent")) {
    EFI_SHELL_PROTOCOL* Shell = nullptr;
    SystemTable->BootServices->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID**)&Shell);
    EFI_STATUS Child = EFI_SUCCESS;
    CHAR16 Line[] = u"imageexit.efi nested";
    const EFI_STATUS Status = Shell->Execute(&ImageHandle, Line, nullptr, &Child);
    Say.Text(u"Execute ").Hex0x(Status).Text(u" StatusCode ").Hex0x(Child).End();
    return EFI_SUCCESS;
  }
  Say.Text(u"still running after Exit").End();
  return EFI_LOAD_ERROR;
}
