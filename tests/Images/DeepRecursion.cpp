#include <Uefi.h>

// Every level keeps a frame the compiler cannot fold away; the stack runs out
// long before Depth could reach its bound.
static UINTN Descend(UINTN Depth) {
  volatile UINT8 Frame[256];
  Frame[0] = (UINT8)Depth;
  if (Depth == (UINTN)-1) return Frame[0];
  return Descend(Depth + 1) + Frame[0];
}

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  return Descend(0) == 0 ? EFI_SUCCESS : EFI_ABORTED;
}
