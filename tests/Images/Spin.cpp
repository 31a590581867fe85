// Writes one line when it has a console, then keeps the processor busy for a
// second or two and returns: long enough to outlive a short time limit, short
// enough to end well within a long one.
#include <Uefi.h>

namespace {
constexpr UINT32 kSpins = 0xC0000000;
CHAR16 mLine[] = u"spinning\r\n";
}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  if (SystemTable->ConOut != NULL) {
    SystemTable->ConOut->OutputString(SystemTable->ConOut, mLine);
  }
  // Volatile, so that the compiler can neither drop the loop nor shorten it.
  for (volatile UINT32 Spin = 0; Spin < kSpins; Spin = Spin + 1) {
  }
  return EFI_SUCCESS;
}
