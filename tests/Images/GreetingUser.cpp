// A test image that looks for the greeting protocol a driver installed and
// prints what it says, or that it found none.
#include "Greeting.h"
#include "Probe.h"

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Say(SystemTable);
  GREETING_PROTOCOL* Greeting = nullptr;
  const EFI_STATUS Status =
      SystemTable->BootServices->LocateProtocol(&gGreetingProtocolGuid, nullptr, (VOID**)&Greeting);
  if (EFI_ERROR(Status)) {
    Say.Text(u"no greeting: ").Hex0x(Status).End();
    return Status;
  }
  Say.Text(Greeting->Text(Greeting)).End();
  return EFI_SUCCESS;
}
