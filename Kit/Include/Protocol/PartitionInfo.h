// EFI_PARTITION_INFO_PROTOCOL on each partition's handle: which table the
// partition came from and its entry there, an MBR partition record or a GPT
// partition entry, as the disk holds it; and the GUIDs a GPT entry's type is.
#ifndef KIT_PROTOCOL_PARTITION_INFO_H_
#define KIT_PROTOCOL_PARTITION_INFO_H_

#include <Uefi/UefiBaseType.h>

#define EFI_PARTITION_INFO_PROTOCOL_GUID \
  {0x8CF2F62C, 0xBC9B, 0x4821, {0x80, 0x8D, 0xEC, 0x9E, 0xC4, 0x21, 0xA1, 0xA0}}
#define EFI_PARTITION_INFO_PROTOCOL_REVISION 0x0001000
#define PARTITION_TYPE_OTHER 0x00
#define PARTITION_TYPE_MBR 0x01
#define PARTITION_TYPE_GPT 0x02

// The type of an EFI system partition; firmware also installs it, with no
// interface, on such a partition's handle.
#define EFI_PART_TYPE_EFI_SYSTEM_PART_GUID \
  {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}}
// An MBR partition's type byte for an EFI system partition, and for the protective MBR of a GPT disk.
#define PMBR_GPT_PARTITION 0xEE
#define EFI_PARTITION 0xEF

typedef struct __attribute__((packed)) {
  UINT8 BootIndicator;
  UINT8 StartHead;
  UINT8 StartSector;
  UINT8 StartTrack;
  UINT8 OSIndicator;
  UINT8 EndHead;
  UINT8 EndSector;
  UINT8 EndTrack;
  UINT8 StartingLBA[4];
  UINT8 SizeInLBA[4];
} MBR_PARTITION_RECORD;

typedef struct __attribute__((packed)) {
  EFI_GUID PartitionTypeGUID;
  EFI_GUID UniquePartitionGUID;
  unsigned long long StartingLBA;  // UINT64, unaligned in the protocol
  unsigned long long EndingLBA;
  unsigned long long Attributes;
  CHAR16 PartitionName[36];
} EFI_PARTITION_ENTRY;

typedef struct __attribute__((packed)) {
  UINT32 Revision;
  UINT32 Type;
  UINT8 System;  // 1 for an EFI system partition
  UINT8 Reserved[7];
  union {
    MBR_PARTITION_RECORD Mbr;
    EFI_PARTITION_ENTRY Gpt;
  } Info;
} EFI_PARTITION_INFO_PROTOCOL;

static_assert(sizeof(MBR_PARTITION_RECORD) == 16, "MBR_PARTITION_RECORD layout");
static_assert(sizeof(EFI_PARTITION_ENTRY) == 128, "EFI_PARTITION_ENTRY layout");
static_assert(sizeof(EFI_PARTITION_INFO_PROTOCOL) == 144, "PARTITION_INFO_PROTOCOL layout");

inline EFI_GUID gEfiPartitionInfoProtocolGuid = EFI_PARTITION_INFO_PROTOCOL_GUID;
inline EFI_GUID gEfiPartTypeSystemPartGuid = EFI_PART_TYPE_EFI_SYSTEM_PART_GUID;

#endif
