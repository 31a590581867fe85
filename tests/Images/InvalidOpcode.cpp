/*
 * Raises an invalid-opcode exception with ud2 as soon as it is entered.
 */
#include <Uefi.h>

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  __asm__ volatile("ud2");
  return EFI_SUCCESS;
}
