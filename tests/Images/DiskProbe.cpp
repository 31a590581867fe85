// Lists the block devices and reads and writes them, one line per fact; N
// is a device's place in LocateHandleBuffer's order, numbers are hex:
//   list                       each device: disk or partition, last block, read-only, its device
//                              path's last node, its partition information, the system partition's GUID
//   read N LBA COUNT           ReadBlocks of COUNT blocks: the status, each block's first 16 bytes
//   read-bytes N OFFSET SIZE   ReadDisk: the status and the bytes
//   write N LBA TEXT           WriteBlocks of one block of TEXT over and over, then FlushBlocks
//   write-bytes N OFFSET TEXT  WriteDisk of TEXT
#include "Probe.h"

#include <Library/ShellCEntryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiskIo.h>
#include <Protocol/PartitionInfo.h>

namespace {

// The loop stops at the first difference or at A's end, and the two match only if both have
// reached their terminator: "read" against "read-bytes" stops with 0 facing '-', so they differ.
bool Same(const CHAR16* A, const CHAR16* B) {
  while (*A && *A == *B) ++A, ++B;
  return *A == *B;
}

// Reads hexadecimal without a 0x prefix and expects nothing but hex digits. Or-ing 0x20 folds
// capitals to small letters, so "1F" and "1f" both give 1 * 16 + 15 = 31; empty text gives 0.
UINT64 Number(const CHAR16* Text) {
  UINT64 Value = 0;
  for (; *Text != 0; ++Text) {
    const CHAR16 Digit = *Text;
    Value = Value * 16 + (Digit <= u'9' ? Digit - u'0' : (Digit | 0x20) - u'a' + 10);
  }
  return Value;
}

// Walks the path up to its end node and returns the node before it; a path that holds the end node
// alone gives that end node back.
const EFI_DEVICE_PATH_PROTOCOL* LastNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  const EFI_DEVICE_PATH_PROTOCOL* Last = Node;
  while (Node->Type != END_DEVICE_PATH_TYPE) {
    Last = Node;
    // Length is a pair of bytes, low byte first, and counts the node's header as well as its data,
    // so adding it lands on the next header.
    Node = (const EFI_DEVICE_PATH_PROTOCOL*)((const UINT8*)Node + (Node->Length[0] | (Node->Length[1] << 8)));
  }
  return Last;
}

// Each byte goes out as two separate digits, high half first, so that 0x0A keeps its leading zero.
void Bytes(Probe& Say, const UINT8* At, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) Say.Hex(At[Index] >> 4).Hex(At[Index] & 0xF);
}

void Node(Probe& Say, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  if (Node->Type == MESSAGING_DEVICE_PATH && Node->SubType == MSG_SATA_DP) {
    Say.Text(u" Sata ").Hex(((const SATA_DEVICE_PATH*)Node)->HBAPortNumber);
    return;
  }
  if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_HARDDRIVE_DP) {
    Say.Text(u" node ").Hex(Node->Type).Text(u",").Hex(Node->SubType);
    return;
  }
  const HARDDRIVE_DEVICE_PATH* Disk = (const HARDDRIVE_DEVICE_PATH*)Node;
  Say.Text(u" HD ")
      .Hex(Disk->PartitionNumber)
      .Text(Disk->MBRType == MBR_TYPE_PCAT                         ? u" MBR"
            : Disk->MBRType == MBR_TYPE_EFI_PARTITION_TABLE_HEADER ? u" GPT"
                                                                   : u" ?")
      .Text(u" start ")
      .Hex(Disk->PartitionStart)
      .Text(u" size ")
      .Hex(Disk->PartitionSize)
      .Text(u" signature ");
  // The signature field has room for a 16-byte GUID, but an MBR signature fills only its first 4
  // bytes.
  Bytes(Say, Disk->Signature, Disk->SignatureType == SIGNATURE_TYPE_MBR ? 4 : 16);
}

// The Index printed first on each line is the N that the other commands take, since Run indexes
// the same handle array.
void List(Probe& Say, EFI_HANDLE* Handles, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_BLOCK_IO_PROTOCOL* Blocks = nullptr;
    // The handles come from a search for this very protocol, so its status is not looked at; the
    // protocols a device may lack are tested below.
    gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, (VOID**)&Blocks);
    Say.Hex(Index)
        .Text(Blocks->Media->LogicalPartition ? u" partition" : u" disk")
        .Text(u" last ")
        .Hex(Blocks->Media->LastBlock)
        .Text(u" read-only ")
        .Yes(Blocks->Media->ReadOnly);
    EFI_DEVICE_PATH_PROTOCOL* Path = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, (VOID**)&Path) == EFI_SUCCESS) {
      Node(Say, LastNode(Path));
    }
    EFI_PARTITION_INFO_PROTOCOL* Info = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiPartitionInfoProtocolGuid, (VOID**)&Info) == EFI_SUCCESS) {
      Say.Text(u" info ").Hex(Info->Revision).Space().Hex(Info->Type).Text(u" system ").Hex(Info->System);
      // Type tells which member of the Info union is filled in, so the GPT or MBR fields are read
      // only after it has been compared.
      if (Info->Type == PARTITION_TYPE_GPT) {
        Say.Text(u" entry ").Hex(Info->Info.Gpt.StartingLBA).Text(u"-").Hex(Info->Info.Gpt.EndingLBA).Space();
        Say.Text(Info->Info.Gpt.PartitionName, 36);
      } else if (Info->Type == PARTITION_TYPE_MBR) {
        Say.Text(u" type ").Hex(Info->Info.Mbr.OSIndicator);
      }
    }
    // This GUID serves as a mark on the handle: only whether it is installed counts, and the
    // interface pointer is ignored.
    VOID* Tag = nullptr;
    if (gBS->HandleProtocol(Handles[Index], &gEfiPartTypeSystemPartGuid, &Tag) == EFI_SUCCESS) Say.Text(u" esp");
    Say.End();
  }
}

// Carries out one command on the handles that ShellAppMain located and still owns. A status from a
// device is printed, not returned; the return value only tells whether the arguments were usable.
EFI_STATUS Run(Probe& Say, UINTN Argc, CHAR16** Argv, EFI_HANDLE* Handles, UINTN Count) {
  if (Argc == 2 && Same(Argv[1], u"list")) {
    List(Say, Handles, Count);
    return EFI_SUCCESS;
  }
  // The argument count is tested first, so Argv[2] is read only when it exists. With no devices
  // Count is 0 and every N is refused.
  if (Argc != 5 || Number(Argv[2]) >= Count) return EFI_INVALID_PARAMETER;
  EFI_HANDLE Handle = Handles[Number(Argv[2])];
  EFI_BLOCK_IO_PROTOCOL* Blocks = nullptr;
  EFI_DISK_IO_PROTOCOL* Disk = nullptr;
  gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID**)&Blocks);
  gBS->HandleProtocol(Handle, &gEfiDiskIoProtocolGuid, (VOID**)&Disk);
  const UINT32 Media = Blocks->Media->MediaId;
  const UINT64 At = Number(Argv[3]);
  UINT8* Buffer = nullptr;
  if (Same(Argv[1], u"read") || Same(Argv[1], u"read-bytes")) {
    // COUNT is in blocks of 512 bytes and SIZE in bytes, both hex: a COUNT of 10 means 16 blocks,
    // or 8192 bytes.
    const UINTN Size = Same(Argv[1], u"read") ? (UINTN)Number(Argv[4]) * 512 : (UINTN)Number(Argv[4]);
    // The extra byte keeps the request above zero when COUNT or SIZE is 0.
    gBS->AllocatePool(EfiLoaderData, Size + 1, (VOID**)&Buffer);
    if (Same(Argv[1], u"read")) {
      Say.Step(u"ReadBlocks", Blocks->ReadBlocks(Blocks, Media, At, Size, Buffer)).End();
      for (UINTN Block = 0; Block < Size / 512; ++Block) Say.Ascii(Buffer + Block * 512, 16).End();
    } else {
      Say.Step(u"ReadDisk", Disk->ReadDisk(Disk, Media, At, Size, Buffer)).End();
      Say.Ascii(Buffer, Size).End();
    }
    gBS->FreePool(Buffer);
    return EFI_SUCCESS;
  }
  const CHAR16* Text = Argv[4];
  UINTN Length = 0;
  while (Text[Length] != 0) ++Length;
  // Length is the divisor of the modulo below, so empty text has to be turned away here.
  if (Length == 0) return EFI_INVALID_PARAMETER;
  gBS->AllocatePool(EfiLoaderData, 512, (VOID**)&Buffer);
  // Repeats the text through the block, keeping the low byte of each code unit: "AB" becomes
  // ABABAB and so on.
  for (UINTN Index = 0; Index < 512; ++Index) Buffer[Index] = (UINT8)Text[Index % Length];
  if (Same(Argv[1], u"write")) {
    Say.Step(u"WriteBlocks", Blocks->WriteBlocks(Blocks, Media, At, 512, Buffer)).End();
    Say.Step(u"FlushBlocks", Blocks->FlushBlocks(Blocks)).End();
  } else if (Same(Argv[1], u"write-bytes")) {
    Say.Step(u"WriteDisk", Disk->WriteDisk(Disk, Media, At, Length, Buffer)).End();
  }
  gBS->FreePool(Buffer);
  return EFI_SUCCESS;
}

}  // namespace

INTN EFIAPI ShellAppMain(UINTN Argc, CHAR16** Argv) {
  Probe Say(gST);
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  // Argc is tested before the search, so a call without a command returns with no handle buffer to
  // free.
  if (Argc < 2 ||
      gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return (INTN)EFI_INVALID_PARAMETER;
  }
  const EFI_STATUS Status = Run(Say, Argc, Argv, Handles, Count);
  gBS->FreePool(Handles);
  return (INTN)Status;
}
