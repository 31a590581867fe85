// Returns as gnu-efi's IA32 start-up code does: with EBX, which the calling
// convention has it keep, pointing into the image (at its dynamic section,
// whose first word is 16), and here ESI and EDI too. Firmware goes on after
// such an image, and so must the host. The 64-bit image keeps its registers.
#include <Uefi.h>

extern "C" {
UINT32 gDynamicSection[4] = {16, 0, 0, 0};

#if defined(__i386__)
[[gnu::naked]] EFI_STATUS EFIAPI RawEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  __asm__(
      "leal _gDynamicSection, %ebx\n\t"
      "movl %ebx, %esi\n\t"
      "movl %ebx, %edi\n\t"
      "xorl %eax, %eax\n\t"
      "ret");
}
#else
EFI_STATUS EFIAPI RawEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_SUCCESS; }
#endif
}
