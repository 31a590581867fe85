// Memory helpers. The same library also gives the compiler the memset and
// memcpy it may emit calls to in an image linked without a C library.
#ifndef KIT_LIBRARY_BASE_MEMORY_LIB_H_
#define KIT_LIBRARY_BASE_MEMORY_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {
VOID *EFIAPI ZeroMem(OUT VOID *Buffer, IN UINTN Length);
INTN EFIAPI CompareMem(IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);
BOOLEAN EFIAPI CompareGuid(IN CONST EFI_GUID *Guid1, IN CONST EFI_GUID *Guid2);
}

#endif
