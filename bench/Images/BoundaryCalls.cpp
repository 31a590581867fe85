// The boundary calls every Print makes, each 100,000 times, so that bench/run
// can take the host's cost of one call: an AllocatePool of the size Print
// asks for, the FreePool of that block, and an OutputString of a short line.
#include <Uefi.h>

namespace {

constexpr UINTN kCalls = 100000;
constexpr UINTN kPrintBufferSize = 321 * sizeof(CHAR16);  // Print's 320 code units and a NUL
CHAR16 gLine[] = u"abcdefghij\r\n";

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID)ImageHandle;
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = SystemTable->ConOut;
  for (UINTN Index = 0; Index < kCalls; ++Index) {
    VOID *Buffer = nullptr;
    EFI_STATUS Status = BootServices->AllocatePool(EfiBootServicesData, kPrintBufferSize, &Buffer);
    if (EFI_ERROR(Status)) return Status;
    Status = BootServices->FreePool(Buffer);
    if (EFI_ERROR(Status)) return Status;
  }
  for (UINTN Index = 0; Index < kCalls; ++Index) {
    const EFI_STATUS Status = ConOut->OutputString(ConOut, gLine);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}
