// EFI_FILE_INFO: what EFI_FILE_PROTOCOL.GetInfo and SetInfo exchange about a
// file, and what reading a directory returns for each entry.
#ifndef KIT_GUID_FILE_INFO_H_
#define KIT_GUID_FILE_INFO_H_

#include <Uefi/UefiTables.h>

#define EFI_FILE_INFO_ID \
  {0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

typedef struct {
  UINT64 Size;  // of the whole structure, the name's NUL included
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[];  // NUL-terminated; empty for a root directory
} EFI_FILE_INFO;

#define SIZE_OF_EFI_FILE_INFO offsetof(EFI_FILE_INFO, FileName)

static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME layout");
static_assert(SIZE_OF_EFI_FILE_INFO == 80, "EFI_FILE_INFO layout");

inline EFI_GUID gEfiFileInfoGuid = EFI_FILE_INFO_ID;

#endif
