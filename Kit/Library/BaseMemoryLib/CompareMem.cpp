#include <Library/BaseMemoryLib.h>

extern "C" {
INTN EFIAPI CompareMem(IN CONST VOID* DestinationBuffer, IN CONST VOID* SourceBuffer, IN UINTN Length) {
  CONST UINT8* Left = (CONST UINT8*)DestinationBuffer;
  CONST UINT8* Right = (CONST UINT8*)SourceBuffer;
  for (; Length > 0; --Length, ++Left, ++Right) {
    if (*Left != *Right) {
      return (INTN)*Left - (INTN)*Right;
    }
  }
  return 0;
}

BOOLEAN EFIAPI CompareGuid(IN CONST EFI_GUID* Guid1, IN CONST EFI_GUID* Guid2) {
  return CompareMem(Guid1, Guid2, sizeof(EFI_GUID)) == 0;
}
}
