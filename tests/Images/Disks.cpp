// Finds the block devices as a boot manager does and reads them, printing
// what it found, one line per fact:
//   "list"      each EFI_BLOCK_IO_PROTOCOL handle: its media, whether it has
//               a file system and EFI_DISK_IO_PROTOCOL, its device path's last node
//   "sectors"   the disk's MBR and the partition's boot sector, by ReadBlocks and ReadDisk
//   "refusals"  the status of each request a device must refuse, and of the edges it must take
//   "type NAME" the file NAME of the partition's root, found and read as a FAT
//               driver reads it: boot sector, FAT chains, long names
#include "Probe.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiskIo.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

// UefiMain sets this before it calls any helper; Protocol, Find, the scenarios and Fat's
// constructor and destructor all go through it.
EFI_BOOT_SERVICES* Bs;

// Name must match in full, while Word may go on after a space, because it points into the command
// line: "type a.txt" matches "type", "types" does not.
bool Is(const CHAR16* Word, const CHAR16* Name) {
  while (*Name != 0 && *Word == *Name) ++Word, ++Name;
  return *Name == 0 && (*Word == 0 || *Word == u' ');
}

// Puts the value together byte by byte, low byte first, so it also works at odd offsets such as 11
// in a boot sector. The bytes 55 AA give 0xAA55.
UINT32 Read16(const UINT8* At) { return At[0] | (At[1] << 8); }
// The low half comes first: 78 56 34 12 gives 0x12345678. Read16 returns UINT32, so the shift by
// 16 is done unsigned.
UINT32 Read32(const UINT8* At) { return Read16(At) | (Read16(At + 2) << 16); }

// The last node before the end of a device path.
const EFI_DEVICE_PATH_PROTOCOL* LastNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  const EFI_DEVICE_PATH_PROTOCOL* Last = Node;
  while (Node->Type != END_DEVICE_PATH_TYPE) {
    Last = Node;
    // Length holds the size of the whole node, header included, as two bytes with the low one
    // first.
    Node = (const EFI_DEVICE_PATH_PROTOCOL*)((const UINT8*)Node + (Node->Length[0] | (Node->Length[1] << 8)));
  }
  return Last;
}

// Turns the status into a bool, so that a lookup can serve as a condition or be printed with Yes.
bool Protocol(EFI_HANDLE Handle, EFI_GUID* Guid, VOID** Interface) {
  return Bs->HandleProtocol(Handle, Guid, Interface) == EFI_SUCCESS;
}

// The disk's and the partition's protocols: the first BlockIo handle that is not a partition, the first that is.
struct Devices {
  // A pointer left null means that Find met no such handle, or no DiskIo on it. UefiMain tests the
  // three that the scenarios use before it calls them.
  EFI_BLOCK_IO_PROTOCOL* DiskBlocks = nullptr;
  EFI_DISK_IO_PROTOCOL* DiskBytes = nullptr;
  EFI_BLOCK_IO_PROTOCOL* PartBlocks = nullptr;
  EFI_DISK_IO_PROTOCOL* PartBytes = nullptr;
};

// Picks the disk and the partition independently of each other, so Sectors, which compares the
// two, counts on the first partition lying on the first disk. A failed search returns all four
// pointers null.
Devices Find() {
  Devices Found;
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  if (Bs->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return Found;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_BLOCK_IO_PROTOCOL* Blocks = nullptr;
    EFI_DISK_IO_PROTOCOL* Bytes = nullptr;
    Protocol(Handles[Index], &gEfiBlockIoProtocolGuid, (VOID**)&Blocks);
    Protocol(Handles[Index], &gEfiDiskIoProtocolGuid, (VOID**)&Bytes);
    // The null test makes the first match win; later partitions and disks fall through both
    // branches.
    if (Blocks->Media->LogicalPartition && Found.PartBlocks == nullptr) {
      Found.PartBlocks = Blocks;
      Found.PartBytes = Bytes;
    } else if (!Blocks->Media->LogicalPartition && Found.DiskBlocks == nullptr) {
      Found.DiskBlocks = Blocks;
      Found.DiskBytes = Bytes;
    }
  }
  // Frees only the array of handles. The protocol interfaces kept in Found belong to the handles
  // themselves and stay usable.
  Bs->FreePool(Handles);
  return Found;
}

void List(Probe& Say) {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  Say.Step(u"LocateHandleBuffer",
           Bs->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))
      .Text(u" handles ")
      .Dec((UINT32)Count)
      .End();
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_BLOCK_IO_PROTOCOL* Blocks = nullptr;
    // Takes the interfaces of the two presence tests below, which care only whether the lookup
    // succeeds.
    VOID* Other = nullptr;
    Protocol(Handles[Index], &gEfiBlockIoProtocolGuid, (VOID**)&Blocks);
    const EFI_BLOCK_IO_MEDIA* Media = Blocks->Media;
    Say.Text(u"revision ")
        .Hex(Blocks->Revision)
        .Text(u" partition ")
        .Yes(Media->LogicalPartition)
        .Text(u" read-only ")
        .Yes(Media->ReadOnly)
        .Text(u" present ")
        .Yes(Media->MediaPresent)
        .Text(u" removable ")
        .Yes(Media->RemovableMedia)
        .Text(u" block ")
        .Dec(Media->BlockSize)
        .Text(u" align ")
        .Dec(Media->IoAlign)
        .Text(u" last ")
        .Hex(Media->LastBlock)
        .Text(u" disk-io ")
        .Yes(Protocol(Handles[Index], &gEfiDiskIoProtocolGuid, &Other))
        .Text(u" file-system ")
        .Yes(Protocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid, &Other))
        .End();
    EFI_DEVICE_PATH_PROTOCOL* Path = nullptr;
    // A device without a path gets its first line only.
    if (!Protocol(Handles[Index], &gEfiDevicePathProtocolGuid, (VOID**)&Path)) continue;
    const EFI_DEVICE_PATH_PROTOCOL* Node = LastNode(Path);
    Say.Text(u"  last node ").Dec(Node->Type).Text(u",").Dec(Node->SubType);
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_HARDDRIVE_DP) {
      // The cast holds only because type and subtype were checked just above. Of the signature,
      // the first four bytes are printed: all of an MBR signature, but only the start of a GPT
      // one.
      const HARDDRIVE_DEVICE_PATH* Disk = (const HARDDRIVE_DEVICE_PATH*)Node;
      Say.Text(u" HD ")
          .Dec(Disk->PartitionNumber)
          .Text(u" start ")
          .Hex(Disk->PartitionStart)
          .Text(u" size ")
          .Hex(Disk->PartitionSize)
          .Text(u" signature ")
          .Hex(Read32(Disk->Signature));
    }
    Say.End();
  }
  if (Handles != nullptr) Bs->FreePool(Handles);
}

void Sectors(Probe& Say, const Devices& Found) {
  UINT8* Sector = nullptr;
  Bs->AllocatePool(EfiLoaderData, 512, (VOID**)&Sector);
  // The disk's media ID is passed to the partition's protocols as well, so the reads below count
  // on both reporting the same one.
  const UINT32 Id = Found.DiskBlocks->Media->MediaId;
  Say.Step(u"disk ReadBlocks 0", Found.DiskBlocks->ReadBlocks(Found.DiskBlocks, Id, 0, 512, Sector)).End();
  // The MBR's partition table starts at byte 446 and only its first entry is used. Within it, byte
  // 4 is the type, 8 the first sector and 12 the sector count; the disk signature sits at 440 and
  // the closing 55 AA at 510.
  const UINT8* Entry = Sector + 446;
  Say.Text(u"mbr ")
      .Hex(Sector[510])
      .Hex(Sector[511])
      .Text(u" signature ")
      .Hex(Read32(Sector + 440))
      .Text(u" type ")
      .Hex(Entry[4])
      .Text(u" first ")
      .Hex(Read32(Entry + 8))
      .Text(u" sectors ")
      .Hex(Read32(Entry + 12))
      .End();
  // Has to be taken now, because Entry points into Sector and the next read overwrites that
  // buffer.
  const UINT32 First = Read32(Entry + 8);
  // The partition's first sector, three ways: from the disk, as the partition's block 0 and by DiskIo.
  UINT8* Again = nullptr;
  Bs->AllocatePool(EfiLoaderData, 512, (VOID**)&Again);
  Say.Step(u"disk ReadBlocks first", Found.DiskBlocks->ReadBlocks(Found.DiskBlocks, Id, First, 512, Sector)).End();
  Say.Step(u"partition ReadBlocks 0", Found.PartBlocks->ReadBlocks(Found.PartBlocks, Id, 0, 512, Again)).End();
  // Counts the equal bytes, so 512 means that the disk and the partition returned the same sector.
  UINTN Same = 0;
  for (UINTN Index = 0; Index < 512; ++Index) Same += Sector[Index] == Again[Index];
  UINT8 Name[11];
  // Eight bytes from offset 3 are the boot sector's OEM name, a piece that ReadBlocks could not
  // fetch alone, being neither block-aligned nor a whole block.
  Say.Step(u"partition ReadDisk 3", Found.PartBytes->ReadDisk(Found.PartBytes, Id, 3, 8, Name)).End();
  // Sector now holds the partition's boot sector instead of the MBR: the sector size is at 11 and
  // the FAT32 type text at 82.
  Say.Text(u"same ")
      .Dec((UINT32)Same)
      .Text(u" oem ")
      .Ascii(Name, 8)
      .Text(u" bytes/sector ")
      .Dec(Read16(Sector + 11))
      .Text(u" type ")
      .Ascii(Sector + 82, 8)
      .Text(u" signature ")
      .Hex(Sector[510])
      .Hex(Sector[511])
      .End();
  Bs->FreePool(Again);
  Bs->FreePool(Sector);
}

void Refusals(Probe& Say, const Devices& Found) {
  EFI_BLOCK_IO_PROTOCOL* Blocks = Found.PartBlocks;
  EFI_DISK_IO_PROTOCOL* Bytes = Found.PartBytes;
  const UINT32 Id = Blocks->Media->MediaId;
  const EFI_LBA Last = Blocks->Media->LastBlock;
  // LastBlock is the last valid block, hence the + 1; the shift multiplies by 512. A last block of
  // 0x7FF gives 0x800 blocks, or 0x100000 bytes.
  const UINT64 Size = (Last + 1) << 9;
  UINT8* Buffer = nullptr;
  // Large enough for the longest request in either table, the two blocks of "across the last
  // block".
  Bs->AllocatePool(EfiLoaderData, 1024, (VOID**)&Buffer);
  // Most rows bend a single argument of a valid read. In "wrapping around" the LBA plus one block
  // overflows to 0, which a bounds check done by plain addition would let through. "nothing" asks
  // for zero bytes, beyond the end and with no buffer.
  const struct {
    const CHAR16* Label;
    UINT32 MediaId;
    EFI_LBA Lba;
    UINTN Size;
    bool Null;
  } Reads[] = {
      {u"other media", Id + 1, 0, 512, false},
      {u"part of a block", Id, 0, 100, false},
      {u"no buffer", Id, 0, 512, true},
      {u"past the last block", Id, Last + 1, 512, false},
      {u"across the last block", Id, Last, 1024, false},
      {u"wrapping around", Id, ~(EFI_LBA)0, 512, false},
      {u"the last block", Id, Last, 512, false},
      {u"nothing", Id, Last + 5, 0, true},
  };
  for (const auto& Read : Reads) {
    Say.Step(Read.Label, Blocks->ReadBlocks(Blocks, Read.MediaId, Read.Lba, Read.Size, Read.Null ? nullptr : Buffer))
        .End();
  }
  Say.Step(u"WriteBlocks", Blocks->WriteBlocks(Blocks, Id, 0, 512, Buffer)).End();
  Say.Step(u"WriteBlocks other media", Blocks->WriteBlocks(Blocks, Id + 1, 0, 512, Buffer)).End();
  Say.Step(u"FlushBlocks", Blocks->FlushBlocks(Blocks)).End();
  Say.Step(u"Reset", Blocks->Reset(Blocks, TRUE)).End();
  // The same idea with byte offsets. "disk wrapping around" starts 16 bytes below 2^64 and asks
  // for 32, so its end wraps to 16; "disk odd bytes" takes bytes 513 to 519, inside block 1 but
  // aligned to nothing.
  const struct {
    const CHAR16* Label;
    UINT32 MediaId;
    UINT64 Offset;
    UINTN Size;
    bool Null;
  } DiskReads[] = {
      {u"disk other media", Id + 1, 0, 1, false},
      {u"disk past the end", Id, Size, 1, false},
      {u"disk across the end", Id, Size - 1, 2, false},
      {u"disk wrapping around", Id, ~(UINT64)0 - 15, 32, false},
      {u"disk no buffer", Id, 0, 1, true},
      {u"disk the last byte", Id, Size - 1, 1, false},
      {u"disk odd bytes", Id, 513, 7, false},
      {u"disk nothing at the end", Id, Size, 0, true},
  };
  for (const auto& Read : DiskReads) {
    Say.Step(Read.Label, Bytes->ReadDisk(Bytes, Read.MediaId, Read.Offset, Read.Size, Read.Null ? nullptr : Buffer))
        .End();
  }
  Say.Step(u"WriteDisk", Bytes->WriteDisk(Bytes, Id, 0, 1, Buffer)).End();
  Bs->FreePool(Buffer);
}

// A FAT32 reader over the partition's ReadBlocks, as small as it can be.
class Fat {
 public:
  // The order matters: the boot sector must be read before its fields are taken, and the cluster
  // size must be known before Cluster is allocated. Next later reuses Sector, so whatever is
  // needed from the boot sector is copied out here.
  explicit Fat(EFI_BLOCK_IO_PROTOCOL* Blocks) : Blocks(Blocks) {
    Bs->AllocatePool(EfiLoaderData, 512, (VOID**)&Sector);
    Read(0, Sector, 512);
    SectorsPerCluster = Sector[13];
    Reserved = Read16(Sector + 14);
    const UINT32 FatSectors = Read32(Sector + 36);
    // The data area follows the reserved sectors and all copies of the FAT: 32 reserved sectors
    // and 2 FATs of 1000 sectors put it at 2032.
    DataStart = Reserved + Sector[16] * FatSectors;
    Root = Read32(Sector + 44);
    Bs->AllocatePool(EfiLoaderData, SectorsPerCluster * 512, (VOID**)&Cluster);
  }
  // The object owns both buffers, so it must not be copied: each copy would free them again.
  ~Fat() {
    Bs->FreePool(Cluster);
    Bs->FreePool(Sector);
  }

  // Keeps the latest failure; a later read that succeeds does not clear it, so callers can look
  // once at the end.
  EFI_STATUS Status = EFI_SUCCESS;
  // Holds the cluster last read, until the next ReadCluster. Next works in Sector and leaves it
  // alone.
  UINT8* Cluster = nullptr;
  UINT32 SectorsPerCluster = 0;
  UINT32 Root = 0;

  // Data clusters are numbered from 2, so Number must be at least that. With DataStart 2032 and 8
  // sectors per cluster, cluster 5 starts at 2032 + 3 * 8 = 2056.
  void ReadCluster(UINT32 Number) {
    Read(DataStart + (Number - 2) * SectorsPerCluster, Cluster, SectorsPerCluster * 512);
  }
  // Looks up the following cluster in the first FAT, whose sectors hold 128 entries of 4 bytes.
  // Cluster 300 is entry 44 of FAT sector 2, at byte 176. The mask drops the top four bits, which
  // are reserved in FAT32.
  UINT32 Next(UINT32 Number) {
    Read(Reserved + Number / 128, Sector, 512);
    return Read32(Sector + (Number % 128) * 4) & 0x0FFFFFFF;
  }

 private:
  void Read(EFI_LBA Lba, UINT8* Into, UINTN Size) {
    const EFI_STATUS Result = Blocks->ReadBlocks(Blocks, Blocks->Media->MediaId, Lba, Size, Into);
    if (Result != EFI_SUCCESS) Status = Result;
  }
  EFI_BLOCK_IO_PROTOCOL* Blocks;
  UINT8* Sector = nullptr;
  UINT32 Reserved = 0;
  UINT32 DataStart = 0;
};

void Type(Probe& Say, const Devices& Found, const CHAR16* Name) {
  Fat Volume(Found.PartBlocks);
  // Room for the 255 code units a long name may have, and a terminator.
  CHAR16 Long[256];
  UINTN LongLength = 0;
  UINT32 File = 0, Size = 0;
  bool Seen = false;
  // Follows the root directory's chain. Values from 0x0FFFFFF8 up mark the end of a chain, and 0
  // and 1 are no data clusters.
  for (UINT32 Cluster = Volume.Root; !Seen && Cluster >= 2 && Cluster < 0x0FFFFFF8; Cluster = Volume.Next(Cluster)) {
    Volume.ReadCluster(Cluster);
    for (UINT32 At = 0; At < Volume.SectorsPerCluster * 512; At += 32) {
      const UINT8* Entry = Volume.Cluster + At;
      // A zero first byte means that no entry follows; the break leaves only the loop over this
      // cluster.
      if (Entry[0] == 0) break;
      // 0xE5 marks a deleted entry.
      if (Entry[0] == 0xE5) continue;
      if (Entry[11] == 0x0F) {
        // Long-name entries come last piece first; each holds 13 code units.
        static const UINT8 Slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        // The low five bits number the pieces from 1, and 0x40 marks the name's last piece, which
        // is stored first. A first byte of 0x42 is thus piece 1 counted from 0: it starts a new
        // name and fills Long from 13.
        const UINTN Piece = (Entry[0] & 0x1F) - 1;
        if (Entry[0] & 0x40) LongLength = 0;
        for (UINTN Index = 0; Index < 13; ++Index) {
          const CHAR16 Unit = (CHAR16)Read16(Entry + Slots[Index]);
          // A name that does not fill its piece ends with 0 and is padded with 0xFFFF. The limit
          // of 255 keeps a place for the terminator written below.
          if (Unit == 0 || Unit == 0xFFFF || Piece * 13 + Index >= 255) break;
          Long[Piece * 13 + Index] = Unit;
          // Only ever grows, as the highest piece comes first: for a 15-unit name piece 1 sets it
          // to 15, and piece 0 then leaves it so.
          if (Piece * 13 + Index + 1 > LongLength) LongLength = Piece * 13 + Index + 1;
        }
        continue;
      }
      // A short entry comes right after its long-name pieces, so Long is now this entry's name.
      // Without such pieces it is empty, and the 8.3 name is not compared in its place.
      Long[LongLength] = 0;
      UINTN Match = 0;
      while (Name[Match] != 0 && Name[Match] == Long[Match]) ++Match;
      // The comparison is case-sensitive, and 0x18 rules out directories and volume labels.
      if (Name[Match] == 0 && Long[Match] == 0 && (Entry[11] & 0x18) == 0) {
        // The first cluster is stored in two halves, the high one at 20 and the low one at 26.
        File = (Read16(Entry + 20) << 16) | Read16(Entry + 26);
        Size = Read32(Entry + 28);
        Seen = true;
        Say.Text(u"found ").Text(Long).Text(u" as ").Ascii(Entry, 11).Text(u" size ").Dec(Size).End();
        break;
      }
      // Otherwise an entry without a long name would be compared under the name of the one before
      // it.
      LongLength = 0;
    }
  }
  if (!Seen) {
    // The status tells a name that is simply absent from a search cut short by a failed read.
    Say.Step(u"not found", Volume.Status).End();
    return;
  }
  // Its first bytes as text, and a sum of all of them, whatever the cluster size.
  UINT32 Sum = 0, Read = 0;
  // Ends at the file's size or at the chain's end, whichever comes first, so a chain that is too
  // short shows as fewer bytes than the size. An empty file skips the loop and reports 0 bytes.
  for (UINT32 Cluster = File; Read < Size && Cluster >= 2 && Cluster < 0x0FFFFFF8; Cluster = Volume.Next(Cluster)) {
    Volume.ReadCluster(Cluster);
    const UINT32 Left = Size - Read;
    // The last cluster counts only up to the file's end: 5000 bytes in clusters of 4096 are taken
    // as 4096 and 904.
    const UINT32 Here = Left < Volume.SectorsPerCluster * 512 ? Left : Volume.SectorsPerCluster * 512;
    if (Read == 0) Say.Ascii(Volume.Cluster, Here < 40 ? Here : 40).End();
    // Multiplying by 31 makes the sum depend on the order of the bytes, so clusters read in the
    // wrong order would change it. It wraps modulo 2^32.
    for (UINT32 Index = 0; Index < Here; ++Index) Sum = Sum * 31 + Volume.Cluster[Index];
    Read += Here;
  }
  Say.Step(u"read", Volume.Status).Text(u" bytes ").Dec(Read).Text(u" sum ").Hex(Sum).End();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Say(SystemTable);
  Bs = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Loaded);
  // The load options are read as a command line: the two loops skip the program's name and the
  // spaces after it, leaving Word at the scenario.
  const CHAR16* Word = (const CHAR16*)Loaded->LoadOptions;
  while (*Word != 0 && *Word != u' ') ++Word;
  while (*Word == u' ') ++Word;
  // Handled before Find, so that the listing also works where there is no partition.
  if (Is(Word, u"list")) {
    List(Say);
    return EFI_SUCCESS;
  }
  const Devices Found = Find();
  if (Found.DiskBlocks == nullptr || Found.PartBlocks == nullptr || Found.PartBytes == nullptr) {
    Say.Text(u"no disk with a partition").End();
    return EFI_NOT_FOUND;
  }
  if (Is(Word, u"sectors")) Sectors(Say, Found);
  if (Is(Word, u"refusals")) Refusals(Say, Found);
  // Skips "type" and one space. The name then runs to the end of the command line, so it may
  // contain spaces itself.
  if (Is(Word, u"type")) Type(Say, Found, Word + 5);
  return EFI_SUCCESS;
}
