// AllocatePages, FreePages and GetMemoryMap, one line per check. The map is
// read into a static buffer, so that reading it allocates nothing.
#include "Probe.h"

#include <Protocol/LoadedImage.h>

namespace {

// Takes the page services through one sequence whose order matters: size queries, then three
// LoaderData pages that are allocated, found in the map, freed middle first and claimed again by
// address, then address limits and bad arguments. Read() fills gBuffer and returns a Map whose
// methods decode descriptors out of that buffer, so a Map describes the latest fill. The address
// in Pages stays in use after its pages are freed. The closing scan for leftovers relies on the
// earlier steps giving their blocks back.
EFI_BOOT_SERVICES* gBs;
// Shared by the exact-size query and Read(). An older Map keeps its own Size and Key, but its At()
// sees whatever was written here last.
UINT8 gBuffer[16384];

struct Map {
  EFI_STATUS Status;
  UINTN Size;
  UINTN Key;
  UINTN DescriptorSize;
  UINT32 Version;

  // DescriptorSize is still 0 if the call failed before setting it; the count is then 0 instead of
  // a division by zero.
  UINTN Count() const { return DescriptorSize == 0 ? 0 : Size / DescriptorSize; }
  const EFI_MEMORY_DESCRIPTOR* At(UINTN Index) const {
    // Steps by the size the firmware reported, since UEFI lets a descriptor be larger than the
    // struct. At 48 bytes each, index 2 starts at byte 96; a 40-byte struct would put it at 80.
    return (const EFI_MEMORY_DESCRIPTOR*)(gBuffer + Index * DescriptorSize);
  }
  // Sorted by address, none overlapping the next, page-aligned, none empty.
  bool Coherent() const {
    for (UINTN Index = 0; Index < Count(); ++Index) {
      const EFI_MEMORY_DESCRIPTOR* D = At(Index);
      if (D->PhysicalStart % EFI_PAGE_SIZE != 0 || D->NumberOfPages == 0) return false;
      // Touching ranges pass: 3 pages at 0x1000 end at 0x4000, so a next start of 0x4000 is fine
      // and 0x3000 is not. The Index + 1 test keeps At() from going past the last descriptor.
      if (Index + 1 < Count() && D->PhysicalStart + D->NumberOfPages * EFI_PAGE_SIZE > At(Index + 1)->PhysicalStart) {
        return false;
      }
    }
    return true;
  }
  // A descriptor of this type that covers [Start, Start + Pages pages) exactly.
  bool Has(UINT32 Type, UINT64 Start, UINT64 Pages) const {
    for (UINTN Index = 0; Index < Count(); ++Index) {
      const EFI_MEMORY_DESCRIPTOR* D = At(Index);
      // Start and length must both match, so pages merged with a neighbour of the same type into a
      // longer descriptor do not count.
      if (D->Type == Type && D->PhysicalStart == Start && D->NumberOfPages == Pages) return true;
    }
    return false;
  }
  // A descriptor of this type that holds the address.
  bool Covers(UINT32 Type, UINT64 Address) const {
    for (UINTN Index = 0; Index < Count(); ++Index) {
      const EFI_MEMORY_DESCRIPTOR* D = At(Index);
      // The end is exclusive: one page at 0x2000 holds 0x2FFF but not 0x3000.
      if (D->Type == Type && Address >= D->PhysicalStart &&
          Address < D->PhysicalStart + D->NumberOfPages * EFI_PAGE_SIZE) {
        return true;
      }
    }
    return false;
  }
};

Map Read() {
  Map M{};
  // In and out: the room on entry, the bytes used on return, so it is set afresh for each read.
  M.Size = sizeof(gBuffer);
  M.Status = gBs->GetMemoryMap(&M.Size, (EFI_MEMORY_DESCRIPTOR*)gBuffer, &M.Key, &M.DescriptorSize, &M.Version);
  return M;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gBs = SystemTable->BootServices;
  Probe Say(SystemTable);
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  gBs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Loaded);
  const UINT64 ImageBase = (UINTN)Loaded->ImageBase;

  UINTN Size = 0;
  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  // With no room the call is expected to answer EFI_BUFFER_TOO_SMALL and still fill in Size and
  // DescriptorSize, which the next lines check.
  Say.Text(u"GetMemoryMap(size 0) ").Hex0x(gBs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version)).End();
  Say.Text(u"  needed is whole descriptors ").Yes(DescriptorSize != 0 && Size != 0 && Size % DescriptorSize == 0).End();
  Say.Text(u"  DescriptorSize ").Hex0x(DescriptorSize).Text(u" DescriptorVersion ").Hex0x(Version).End();
  // Asked again with exactly the size it said, nothing allocated between: that is room enough.
  const UINTN Needed = Size;
  // A copy, because the call overwrites it and Needed must survive for the comparison.
  UINTN Exact = Needed;
  // The call is skipped if the map would not fit gBuffer, so the firmware is never told of more
  // room than there is.
  const EFI_STATUS ExactStatus = Needed <= sizeof(gBuffer) ? gBs->GetMemoryMap(&Exact, (EFI_MEMORY_DESCRIPTOR*)gBuffer,
                                                                               &Key, &DescriptorSize, &Version)
                                                           : EFI_BUFFER_TOO_SMALL;
  Say.Text(u"GetMemoryMap(the size it asked for) ").Hex0x(ExactStatus).End();
  Say.Text(u"  filled it exactly ").Yes(Exact == Needed).End();
  Say.Text(u"GetMemoryMap(MemoryMapSize NULL) ")
      .Hex0x(gBs->GetMemoryMap(nullptr, nullptr, &Key, &DescriptorSize, &Version))
      .End();
  // Ample size, so that the null map pointer is what the call has to answer for, not a lack of
  // room.
  Size = sizeof(gBuffer);
  Say.Text(u"GetMemoryMap(MemoryMap NULL) ")
      .Hex0x(gBs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version))
      .End();

  EFI_PHYSICAL_ADDRESS Pages = 0;
  Say.Text(u"AllocatePages(AnyPages, LoaderData, 3) ")
      .Hex0x(gBs->AllocatePages(AllocateAnyPages, EfiLoaderData, 3, &Pages))
      .End();
  volatile UINT8* Bytes = (volatile UINT8*)(UINTN)Pages;
  Bytes[0] = 1;
  // The last byte of the third page, offset 12287, so both ends of the block are touched.
  Bytes[3 * EFI_PAGE_SIZE - 1] = 2;
  Say.Text(u"  page-aligned and writable ")
      .Yes(Pages % EFI_PAGE_SIZE == 0 && Bytes[0] == 1 && Bytes[3 * EFI_PAGE_SIZE - 1] == 2)
      .End();
  Map M = Read();
  Say.Text(u"GetMemoryMap ").Hex0x(M.Status).End();
  Say.Text(u"  coherent ").Yes(M.Coherent()).End();
  Say.Text(u"  has the pages as LoaderData ").Yes(M.Has(EfiLoaderData, Pages, 3)).End();
  Say.Text(u"  has this image as LoaderCode ").Yes(M.Covers(EfiLoaderCode, ImageBase)).End();

  // Each key below is compared with the one read just before it, not with this first one, so each
  // step must change the key by itself.
  const UINTN KeyBefore = M.Key;
  EFI_PHYSICAL_ADDRESS One = 0;
  gBs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &One);
  const UINTN KeyAllocated = Read().Key;
  gBs->FreePages(One, 1);
  const UINTN KeyFreed = Read().Key;
  VOID* Pool = nullptr;
  gBs->AllocatePool(EfiBootServicesData, 16, &Pool);
  const UINTN KeyPool = Read().Key;
  gBs->FreePool(Pool);
  Say.Text(u"MapKey changes on AllocatePages, FreePages, AllocatePool ")
      .Yes(KeyAllocated != KeyBefore && KeyFreed != KeyAllocated && KeyPool != KeyFreed)
      .End();
  Say.Text(u"MapKey stays while nothing changes ").Yes(Read().Key == Read().Key).End();

  // With Pages at 0x100000 this frees 0x101000; 0x100000 and 0x102000 must then appear as one-page
  // descriptors.
  Say.Text(u"FreePages(middle page) ").Hex0x(gBs->FreePages(Pages + EFI_PAGE_SIZE, 1)).End();
  M = Read();
  Say.Text(u"  leaves the pages around it ")
      .Yes(M.Coherent() && M.Has(EfiLoaderData, Pages, 1) && M.Has(EfiLoaderData, Pages + 2 * EFI_PAGE_SIZE, 1))
      .End();
  Say.Text(u"FreePages(the freed page) ").Hex0x(gBs->FreePages(Pages + EFI_PAGE_SIZE, 1)).End();
  Say.Text(u"FreePages(unaligned) ").Hex0x(gBs->FreePages(Pages + 1, 1)).End();
  Say.Text(u"FreePages(this image) ").Hex0x(gBs->FreePages(ImageBase, 1)).End();
  // Freed one by one, since the page between them is already free.
  gBs->FreePages(Pages, 1);
  gBs->FreePages(Pages + 2 * EFI_PAGE_SIZE, 1);

  // Needs the first and middle pages free again. At holds the wanted address going in and the
  // granted one coming out.
  EFI_PHYSICAL_ADDRESS At = Pages;
  Say.Text(u"AllocatePages(Address, freed pages) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderCode, 2, &At))
      .End();
  Say.Text(u"  there ").Yes(At == Pages).End();
  EFI_PHYSICAL_ADDRESS Taken = Pages;
  Say.Text(u"AllocatePages(Address, taken) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Taken))
      .End();
  // 16 bytes into a page, so not a multiple of EFI_PAGE_SIZE.
  EFI_PHYSICAL_ADDRESS Unaligned = Pages + 16;
  Say.Text(u"AllocatePages(Address, unaligned) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Unaligned))
      .End();
  gBs->FreePages(At, 2);

  // For AllocateMaxAddress this is the highest address the block may reach; the start comes back
  // in the same variable.
  EFI_PHYSICAL_ADDRESS Below = 0x0FFFFFFF;
  Say.Text(u"AllocatePages(MaxAddress 0x0FFFFFFF) ")
      .Hex0x(gBs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 4, &Below))
      .End();
  // Compares the last byte, inclusive: four pages at 0x0FFFC000 end at 0x0FFFFFFF and just pass.
  Say.Text(u"  ends below it ").Yes(Below != 0 && Below + 4 * EFI_PAGE_SIZE - 1 <= 0x0FFFFFFF).End();
  gBs->FreePages(Below, 4);
  // Only page 0 ends by 0xFFF. Nothing frees it afterwards, so a page granted here would show in
  // the closing scan as LoaderData.
  EFI_PHYSICAL_ADDRESS Low = 0xFFF;
  Say.Text(u"AllocatePages(MaxAddress 0xFFF) ")
      .Hex0x(gBs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Low))
      .End();

  EFI_PHYSICAL_ADDRESS Any = 0;
  Say.Text(u"AllocatePages(MaxAllocateType) ").Hex0x(gBs->AllocatePages(MaxAllocateType, EfiLoaderData, 1, &Any)).End();
  Say.Text(u"AllocatePages(type 0x100) ")
      .Hex0x(gBs->AllocatePages(AllocateAnyPages, (EFI_MEMORY_TYPE)0x100, 1, &Any))
      .End();
  Say.Text(u"AllocatePages(PersistentMemory) ")
      .Hex0x(gBs->AllocatePages(AllocateAnyPages, EfiPersistentMemory, 1, &Any))
      .End();
  Say.Text(u"AllocatePages(Memory NULL) ").Hex0x(gBs->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, nullptr)).End();
  Say.Text(u"AllocatePages(OEM type 0x70000000) ")
      .Hex0x(gBs->AllocatePages(AllocateAnyPages, (EFI_MEMORY_TYPE)0x70000000, 1, &Any))
      .End();
  // Gives back the OEM-type page, whose address is the last one written to Any.
  gBs->FreePages(Any, 1);

  M = Read();
  bool NoPages = true;
  for (UINTN Index = 0; Index < M.Count(); ++Index) {
    // LoaderCode and BootServicesData are left out of the scan: this image itself is expected to
    // be LoaderCode, and the firmware has BootServicesData of its own.
    NoPages = NoPages && M.At(Index)->Type != EfiLoaderData && M.At(Index)->Type != 0x70000000;
  }
  Say.Text(u"every page given back ").Yes(NoPages).End();
  return EFI_SUCCESS;
}
