// Types shared by boot services and runtime services.
#ifndef KIT_UEFI_UEFI_MULTI_PHASE_H_
#define KIT_UEFI_UEFI_MULTI_PHASE_H_

#include <Uefi/UefiBaseType.h>

// The values are implicit and count from 0, so the order is the contract with the firmware:
// EfiConventionalMemory is 7 and EfiMaxMemoryType, an end marker rather than a type, is 16. A new
// entry in the middle would renumber all those after it.
typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;

typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  // Computed over HeaderSize bytes with this field taken as 0.
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

// Variable attributes.
#define EFI_VARIABLE_NON_VOLATILE 0x00000001
// These are bits to be combined with OR; runtime access also requires this one, so a variable
// visible in both phases has at least 0x02 | 0x04 = 0x06.
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002
#define EFI_VARIABLE_RUNTIME_ACCESS 0x00000004
#define EFI_VARIABLE_HARDWARE_ERROR_RECORD 0x00000008
#define EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS 0x00000010
#define EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS 0x00000020
#define EFI_VARIABLE_APPEND_WRITE 0x00000040
#define EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS 0x00000080

// EFI_TIME: a TimeZone that says the time is local, and the Daylight bits.
#define EFI_UNSPECIFIED_TIMEZONE 0x07FF
#define EFI_TIME_ADJUST_DAYLIGHT 0x01
#define EFI_TIME_IN_DAYLIGHT 0x02

static_assert(sizeof(EFI_MEMORY_TYPE) == 4, "enums are 32-bit");
// 8 + 4 * 4 = 24 on both widths, without padding.
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER layout");

#endif
