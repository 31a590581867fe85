// Writes into its own code, as a memory tester does: the body of a function
// in .text is replaced by one that returns 2, then called. On firmware, and
// here, that works in an image that does not set NX_COMPAT; one that sets it
// has its code read-only and is stopped at the write.
#include "Probe.h"

namespace {

[[gnu::noinline]] int Patched() { return 1; }

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (void)ImageHandle;
  Probe Say(SystemTable);
  int (*volatile Function)() = Patched;
  Say.Text(u"before ").Dec((UINT32)Function()).End();
  // push 2; pop eax (rax); ret: the same on IA32 and X64, and no longer
  // than the smallest body that returns 1 (xor eax, eax; inc eax; ret).
  static const UINT8 ReturnsTwo[] = {0x6A, 0x02, 0x58, 0xC3};
  volatile UINT8* Code = (volatile UINT8*)(UINTN)Function;
  for (UINTN Index = 0; Index < sizeof ReturnsTwo; ++Index) Code[Index] = ReturnsTwo[Index];
  Say.Text(u"after ").Dec((UINT32)Function()).End();
  return EFI_SUCCESS;
}
