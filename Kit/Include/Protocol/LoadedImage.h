// EFI_LOADED_IMAGE_PROTOCOL: installed by the firmware on every image handle it loads.
#ifndef KIT_PROTOCOL_LOADED_IMAGE_H_
#define KIT_PROTOCOL_LOADED_IMAGE_H_

#include <Uefi/UefiTables.h>

// The same GUID value is spelled as a brace initializer, so it can only initialize an EFI_GUID;
// code that needs an address uses the variable at the end of the header.
#define EFI_LOADED_IMAGE_PROTOCOL_GUID \
  {0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}
#define EFI_LOADED_IMAGE_PROTOCOL_REVISION 0x1000
// The device path the image was loaded from, installed on its image handle.
#define EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID \
  {0xBC62157E, 0x3E33, 0x4FEC, {0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF}}

// The firmware fills this structure and the image reads it in place, so the order and width of the
// members are a binary contract.
typedef struct {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  // Counts bytes, not CHAR16 units.
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_IMAGE_UNLOAD Unload;
} EFI_LOADED_IMAGE_PROTOCOL;

static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == EFI_BY_WIDTH(4, 8), "ParentHandle slot");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == EFI_BY_WIDTH(28, 56), "LoadOptions slot");
// On IA32 ImageBase ends at 36, and the 8-byte alignment of UINT64 moves ImageSize to 40; with
// 4-byte alignment each later member would be read 4 bytes too early.
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == EFI_BY_WIDTH(40, 72), "ImageSize is 8-byte aligned");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == EFI_BY_WIDTH(56, 88), "Unload slot");
// On IA32 Unload ends at 60 and the 8-byte alignment pads the size to 64.
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == EFI_BY_WIDTH(64, 96), "EFI_LOADED_IMAGE_PROTOCOL layout");

inline EFI_GUID gEfiLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
inline EFI_GUID gEfiLoadedImageDevicePathProtocolGuid = EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID;

#endif
