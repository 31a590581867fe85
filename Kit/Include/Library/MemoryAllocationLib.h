// Pool allocation from the firmware, as EfiBootServicesData.
#ifndef KIT_LIBRARY_MEMORY_ALLOCATION_LIB_H_
#define KIT_LIBRARY_MEMORY_ALLOCATION_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {
VOID *EFIAPI AllocatePool(IN UINTN AllocationSize);
VOID *EFIAPI AllocateZeroPool(IN UINTN AllocationSize);
VOID EFIAPI FreePool(IN VOID *Buffer);
}

#endif
