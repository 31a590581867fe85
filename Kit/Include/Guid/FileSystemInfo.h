// EFI_FILE_SYSTEM_INFO and EFI_FILE_SYSTEM_VOLUME_LABEL: what GetInfo and
// SetInfo exchange about the volume a file lies on.
#ifndef KIT_GUID_FILE_SYSTEM_INFO_H_
#define KIT_GUID_FILE_SYSTEM_INFO_H_

#include <Uefi/UefiBaseType.h>

#define EFI_FILE_SYSTEM_INFO_ID \
  {0x09576E93, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}
#define EFI_FILE_SYSTEM_VOLUME_LABEL_ID \
  {0xDB47D7D3, 0xFE81, 0x11D3, {0x9A, 0x35, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

typedef struct {
  UINT64 Size;  // of the whole structure, the label's NUL included
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[];  // NUL-terminated
} EFI_FILE_SYSTEM_INFO;

typedef struct {
  CHAR16 VolumeLabel[1];  // NUL-terminated, as long as it is
} EFI_FILE_SYSTEM_VOLUME_LABEL;

#define SIZE_OF_EFI_FILE_SYSTEM_INFO offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel)

static_assert(SIZE_OF_EFI_FILE_SYSTEM_INFO == 36, "EFI_FILE_SYSTEM_INFO layout");

inline EFI_GUID gEfiFileSystemInfoGuid = EFI_FILE_SYSTEM_INFO_ID;
inline EFI_GUID gEfiFileSystemVolumeLabelInfoIdGuid = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

#endif
