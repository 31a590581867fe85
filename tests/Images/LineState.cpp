// What one command line can leave in the firmware, and what the next one
// finds of it. "leave" patches a boot service, keeps a pool block, sets a
// volatile variable, raises the TPL and arms a periodic timer, and returns
// with all of it in place; "leave-and-die" does the same and then ends its
// process without a word; "look" reports each of those as it finds them.
#include "Probe.h"
#include "Scenario.h"

#include <Uefi.h>

namespace {

constexpr UINTN kBlockBytes = 100;
constexpr UINT64 kMillisecond = 10000;  // in the 100 ns units of SetTimer
EFI_GUID gLineStateGuid = {0x3C9F4E21, 0x7A06, 0x4B85, {0x9D, 0x3E, 0x52, 0xA1, 0xF8, 0xC6, 0xB0, 0x47}};
CHAR16 mVariable[] = u"LineStateVolatile";
volatile UINT32 mNotified = 0;

VOID EFIAPI Notified(EFI_EVENT Event, VOID* Context) {
  (VOID) Event;
  (VOID) Context;
  mNotified = mNotified + 1;
}

EFI_STATUS EFIAPI PatchedStall(UINTN Microseconds) {
  (VOID) Microseconds;
  return EFI_SUCCESS;
}

void Leave(EFI_SYSTEM_TABLE* SystemTable) {
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  Bs->Stall = PatchedStall;
  VOID* Block = nullptr;
  Bs->AllocatePool(EfiBootServicesData, kBlockBytes, &Block);
  UINT8 Value = 1;
  SystemTable->RuntimeServices->SetVariable(mVariable, &gLineStateGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &Value);
  EFI_EVENT Periodic = nullptr;
  Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notified, nullptr, &Periodic);
  Bs->SetTimer(Periodic, TimerPeriodic, kMillisecond);
  Bs->RaiseTPL(TPL_NOTIFY);
}

void Die() {
#if defined(__i386__)
  __asm__ volatile("int $0x80" : : "a"(252), "b"(0) : "memory");  // exit_group(0)
#else
  __asm__ volatile("syscall" : : "a"(231), "D"(0) : "rcx", "r11", "memory");
#endif
}

void Look(EFI_SYSTEM_TABLE* SystemTable) {
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  Probe Out(SystemTable);
  Out.Text(u"Stall ").Hex((UINTN)Bs->Stall).End();
  const EFI_TPL Before = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  Bs->RestoreTPL(Before);
  Out.Text(u"TPL ").Hex(Before).End();
  VOID* Block = nullptr;
  Out.Step(u"AllocatePool", Bs->AllocatePool(EfiBootServicesData, kBlockBytes, &Block)).Space().Hex((UINTN)Block).End();
  Bs->FreePool(Block);
  UINT8 Value = 0;
  UINTN Size = sizeof Value;
  Out.Step(u"GetVariable",
           SystemTable->RuntimeServices->GetVariable(mVariable, &gLineStateGuid, nullptr, &Size, &Value))
      .End();
  Bs->Stall(20 * 1000);
  Out.Text(u"Notified ").Dec(mNotified).End();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  const CHAR16* Which = Scenario(ImageHandle, SystemTable);
  if (Is(Which, u"look")) {
    Look(SystemTable);
  } else {
    Leave(SystemTable);
    if (Is(Which, u"leave-and-die")) Die();
  }
  return EFI_SUCCESS;
}
