// EFI_BLOCK_IO_PROTOCOL on a disk's handle and on each of its partitions':
// the media's geometry and reads and writes of whole blocks by LBA.
#ifndef KIT_PROTOCOL_BLOCK_IO_H_
#define KIT_PROTOCOL_BLOCK_IO_H_

#include <Uefi/UefiBaseType.h>

#define EFI_BLOCK_IO_PROTOCOL_GUID \
  {0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}
// Revisions compare as numbers: from 0x00020001 on the two revision 2 fields of the media may be
// read, from 0x0002001F on the last one too.
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 0x0002001F

typedef UINT64 EFI_LBA;
typedef struct _EFI_BLOCK_IO_PROTOCOL EFI_BLOCK_IO_PROTOCOL;

typedef struct {
  // Callers pass it back to ReadBlocks and WriteBlocks, so that a call meant for media since
  // replaced can be told apart.
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  UINT32 IoAlign;
  // An address, not a count: with BlockSize 512 and LastBlock 2047 the media has 2048 blocks, 1
  // MiB.
  EFI_LBA LastBlock;
  // From revision 2 on.
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  // From revision 3 on.
  UINT32 OptimalTransferLengthGranularity;
} EFI_BLOCK_IO_MEDIA;

typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(IN EFI_BLOCK_IO_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                           IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                            IN UINTN BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(IN EFI_BLOCK_IO_PROTOCOL *This);

// The order of the members is the binary interface with the firmware; moving one would send a call
// through the wrong pointer.
struct _EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};

static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12, "BLOCK_IO_MEDIA: BlockSize after the five flags");
// IoAlign ends at byte 20, so four bytes of padding must follow. A 32-bit build that aligned
// UINT64 to 4 would put LastBlock at 20 and fail here.
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24, "BLOCK_IO_MEDIA: LastBlock 8-byte aligned");
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48, "BLOCK_IO_MEDIA layout");
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, Reset) == EFI_BY_WIDTH(12, 16), "BLOCK_IO: Reset after Media");
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, FlushBlocks) == EFI_BY_WIDTH(24, 40), "BLOCK_IO layout");

inline EFI_GUID gEfiBlockIoProtocolGuid = EFI_BLOCK_IO_PROTOCOL_GUID;

#endif
