#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

extern "C" UINTN EFIAPI Print(IN CONST CHAR16* Format, ...) {
  constexpr UINTN BufferSize = (PRINT_MAX_BUFFER + 1) * sizeof(CHAR16);
  CHAR16* Buffer = (CHAR16*)AllocatePool(BufferSize);
  if (Buffer == NULL) {
    return 0;
  }
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Count = UnicodeVSPrint(Buffer, BufferSize, Format, Marker);
  VA_END(Marker);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut = gST->ConOut;
  if (Count == 0 || ConOut == NULL || EFI_ERROR(ConOut->OutputString(ConOut, Buffer))) {
    Count = 0;
  }
  FreePool(Buffer);
  return Count;
}
