// EFI_DISK_IO_PROTOCOL beside a handle's EFI_BLOCK_IO_PROTOCOL: reads and
// writes at any byte offset, of any length, into any buffer.
#ifndef KIT_PROTOCOL_DISK_IO_H_
#define KIT_PROTOCOL_DISK_IO_H_

#include <Uefi/UefiBaseType.h>

// Gives byte-granular access to a disk through a table of two functions, each of which takes the
// table itself, the media's id, a byte offset and a length in bytes.
#define EFI_DISK_IO_PROTOCOL_GUID \
  {0xCE345171, 0xBA0B, 0x11D2, {0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}
#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000

typedef struct _EFI_DISK_IO_PROTOCOL EFI_DISK_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DISK_READ)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId, IN UINT64 Offset,
                                          IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId, IN UINT64 Offset,
                                           IN UINTN BufferSize, IN VOID *Buffer);

struct _EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};

// Revision takes 8 bytes on both widths and the two pointers follow it without a gap, giving 16
// bytes on IA32 and 24 on X64.
static_assert(sizeof(EFI_DISK_IO_PROTOCOL) == 8 + 2 * EFI_BY_WIDTH(4, 8), "DISK_IO layout");

inline EFI_GUID gEfiDiskIoProtocolGuid = EFI_DISK_IO_PROTOCOL_GUID;

#endif
