// EFI_DEVICE_PATH_PROTOCOL: a device path is a run of variable-length nodes,
// each a header and its data, ended by an end node. Nodes are byte-aligned.
#ifndef KIT_PROTOCOL_DEVICE_PATH_H_
#define KIT_PROTOCOL_DEVICE_PATH_H_

#include <Uefi/UefiBaseType.h>

// Lays out device path nodes as they sit in memory, so that code can step along a path and cast
// each node to the struct its Type and SubType select. Each node struct begins with the common
// header, and its Length tells where the next node begins. An end node of the entire subtype
// closes the path, while one of the instance subtype only separates two paths held in one run. The
// asserts pin the sizes that these casts rely on.
#define EFI_DEVICE_PATH_PROTOCOL_GUID \
  {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

typedef struct {
  UINT8 Type;
  UINT8 SubType;
  // Two bytes rather than a UINT16, so that the header needs no alignment. The low byte comes
  // first and the count includes the header: a 42-byte hard drive node holds 0x2A, 0x00.
  UINT8 Length[2];
} EFI_DEVICE_PATH_PROTOCOL;

#define HARDWARE_DEVICE_PATH 0x01
#define HW_PCI_DP 0x01
#define ACPI_DEVICE_PATH 0x02
#define ACPI_DP 0x01
#define MESSAGING_DEVICE_PATH 0x03
#define MSG_SATA_DP 0x12
#define MEDIA_DEVICE_PATH 0x04
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_FILEPATH_DP 0x04
#define END_DEVICE_PATH_TYPE 0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01

// The ACPI _HID of a PCI root bridge, PNP0A03, in its compressed EISA form.
#define EFI_PCI_ROOT_BRIDGE_HID 0x0A0341D0

#define MBR_TYPE_PCAT 0x01
#define MBR_TYPE_EFI_PARTITION_TABLE_HEADER 0x02
#define SIGNATURE_TYPE_MBR 0x01
#define SIGNATURE_TYPE_GUID 0x02

typedef struct __attribute__((packed)) {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
} ACPI_HID_DEVICE_PATH;

typedef struct __attribute__((packed)) {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
} PCI_DEVICE_PATH;

typedef struct __attribute__((packed)) {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
} SATA_DEVICE_PATH;

typedef struct __attribute__((packed)) {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  unsigned long long PartitionStart;  // UINT64, unaligned in a node
  unsigned long long PartitionSize;
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
} HARDDRIVE_DEVICE_PATH;

typedef struct __attribute__((packed)) {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A flexible array adds nothing to sizeof, which stays 4. A node's real size is 4 plus two bytes
  // per character, the NUL included.
  CHAR16 PathName[];  // NUL-terminated
} FILEPATH_DEVICE_PATH;

static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "DEVICE_PATH node header layout");
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI node layout");
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI node layout");
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA node layout");
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "hard drive node layout");
static_assert(sizeof(FILEPATH_DEVICE_PATH) == 4, "file path node header layout");

inline EFI_GUID gEfiDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

#endif
