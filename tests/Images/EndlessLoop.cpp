#include <Uefi.h>

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  // The empty volatile statement is a side effect, so the loop may not be removed.
  for (;;) {
    __asm__ volatile("");
  }
}
