// Address 0 is never mapped, on the host as on most firmware.
#include <Uefi.h>

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  // Volatile, so that the compiler cannot treat the store as undefined and drop it.
  UINT32* volatile Target = nullptr;
  *Target = 0x5A5A5A5A;
  return EFI_SUCCESS;
}
