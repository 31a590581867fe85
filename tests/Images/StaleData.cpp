// Ends with a warning: a status that is neither success nor an error.
#include <Uefi.h>

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  return EFI_WARN_STALE_DATA;
}
