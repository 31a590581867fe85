// Scenarios of RuntimeServices.ResetSystem, each of which must end the run:
//   (none)       a cold reset with EFI_SUCCESS and no data
//   why          a shutdown with EFI_DEVICE_ERROR and a reason, three calls deep
//   execute      has the 2.0 shell run "reset.efi why"
//   environment  has the 1.x environment run "reset.efi why"
//   start        loads and starts itself, which then resets as with no scenario
//   notify       a warm reset from the notify function of a timer
// Every line this image writes is a fault: code after the reset ran.
#include "Probe.h"
#include "Scenario.h"

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>

namespace {

EFI_SYSTEM_TABLE* gSystem;

// What ResetData carries: a string, then data of the caller's own.
struct Reason {
  CHAR16 Text[11];
  UINT8 Extra[3];
};
const Reason kReason = {u"fan failed", {0xDE, 0xAD, 0x01}};

__attribute__((noinline)) VOID Deeper(UINTN Depth) {
  if (Depth > 0) {
    Deeper(Depth - 1);
    return;
  }
  gSystem->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_DEVICE_ERROR, sizeof(kReason), (VOID*)&kReason);
}

VOID EFIAPI ResetFromNotify(EFI_EVENT Event, VOID* Context) {
  (VOID) Event;
  (VOID) Context;
  gSystem->RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gSystem = SystemTable;
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  Probe Say(SystemTable);
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  CHAR16 Line[] = u"reset.efi why";
  if (Is(Name, u"why")) {
    Deeper(3);
  } else if (Is(Name, u"execute")) {
    EFI_SHELL_PROTOCOL* Shell = nullptr;
    Bs->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID**)&Shell);
    EFI_STATUS Child = EFI_SUCCESS;
    Say.Text(u"Execute returned ").Hex0x(Shell->Execute(&ImageHandle, Line, nullptr, &Child)).End();
  } else if (Is(Name, u"environment")) {
    EFI_SHELL_ENVIRONMENT2* Environment = nullptr;
    Bs->LocateProtocol(&gEfiShellEnvironment2Guid, nullptr, (VOID**)&Environment);
    Say.Text(u"Execute returned ").Hex0x(Environment->Execute(ImageHandle, Line, FALSE)).End();
  } else if (Is(Name, u"start")) {
    EFI_DEVICE_PATH_PROTOCOL* Path = nullptr;
    Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageDevicePathProtocolGuid, (VOID**)&Path);
    EFI_HANDLE Child = nullptr;
    const EFI_STATUS Loaded = Bs->LoadImage(FALSE, ImageHandle, Path, nullptr, 0, &Child);
    if (Loaded != EFI_SUCCESS) Say.Text(u"LoadImage ").Hex0x(Loaded).End();
    Say.Text(u"StartImage returned ").Hex0x(Bs->StartImage(Child, nullptr, nullptr)).End();
  } else if (Is(Name, u"notify")) {
    EFI_EVENT Timer = nullptr;
    Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ResetFromNotify, nullptr, &Timer);
    Bs->SetTimer(Timer, TimerRelative, 10000);
    Bs->Stall(1000000);
  } else {
    SystemTable->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
  Say.Text(u"still running after ResetSystem").End();
  return EFI_LOAD_ERROR;
}
