// The machine's memory as a boot loader finds it: free RAM in the memory
// map, claimed with AllocateAddress where the map lists it free and refused
// where it does not, pages of every type listed as what they were allocated
// as, code pages that run. One line per check; the free pages are printed
// for the test to weigh against the RAM it gave the machine.
#include "Probe.h"

namespace {

EFI_BOOT_SERVICES* gBs;
// Every Read fills this same buffer, so descriptor pointers taken from an earlier Map show the new
// contents afterwards.
UINT8 gBuffer[32768];

struct Map {
  EFI_STATUS Status;
  UINTN Size;
  UINTN Key;
  UINTN DescriptorSize;
  UINT32 Version;

  // Read zeroes the struct first, so a call that fails without setting DescriptorSize counts as an
  // empty map instead of dividing by zero.
  UINTN Count() const { return DescriptorSize == 0 ? 0 : Size / DescriptorSize; }
  // Steps by the size the firmware reports, which may be larger than
  // sizeof(EFI_MEMORY_DESCRIPTOR).
  const EFI_MEMORY_DESCRIPTOR* At(UINTN Index) const {
    return (const EFI_MEMORY_DESCRIPTOR*)(gBuffer + Index * DescriptorSize);
  }
  UINT64 Pages(UINT32 Type) const {
    UINT64 Total = 0;
    for (UINTN Index = 0; Index < Count(); ++Index) {
      if (At(Index)->Type == Type) Total += At(Index)->NumberOfPages;
    }
    return Total;
  }
  // The descriptor that holds the address, or null.
  const EFI_MEMORY_DESCRIPTOR* Holding(UINT64 Address) const {
    for (UINTN Index = 0; Index < Count(); ++Index) {
      const EFI_MEMORY_DESCRIPTOR* D = At(Index);
      // Subtracting avoids overflow in start plus length, and the first test keeps the subtraction
      // from wrapping. With a start of 0x100000 and 2 pages, 0x101FFF is held and 0x102000 is not.
      if (Address >= D->PhysicalStart && Address - D->PhysicalStart < D->NumberOfPages * EFI_PAGE_SIZE) return D;
    }
    return nullptr;
  }
  // The largest free descriptor.
  const EFI_MEMORY_DESCRIPTOR* LargestFree() const {
    const EFI_MEMORY_DESCRIPTOR* Best = nullptr;
    for (UINTN Index = 0; Index < Count(); ++Index) {
      const EFI_MEMORY_DESCRIPTOR* D = At(Index);
      // The strict comparison keeps the first of equally large regions; with no free region the
      // result stays null.
      if (D->Type == EfiConventionalMemory && (Best == nullptr || D->NumberOfPages > Best->NumberOfPages)) Best = D;
    }
    return Best;
  }
};

Map Read() {
  Map M{};
  // In: the room available. Out: the bytes written. It is therefore set afresh for each call.
  M.Size = sizeof(gBuffer);
  M.Status = gBs->GetMemoryMap(&M.Size, (EFI_MEMORY_DESCRIPTOR*)gBuffer, &M.Key, &M.DescriptorSize, &M.Version);
  return M;
}

// Compared for equality, so one extra or missing attribute bit fails the check.
constexpr UINT64 kRamAttributes = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (void)ImageHandle;
  gBs = SystemTable->BootServices;
  Probe Say(SystemTable);

  Map M = Read();
  Say.Text(u"GetMemoryMap ").Hex0x(M.Status).End();
  Say.Text(u"free pages 0x").Hex(M.Pages(EfiConventionalMemory)).End();
  // 0x90000 is 576 KiB, a sample point below the hole that starts at 0xA0000, which is 640 KiB.
  const EFI_MEMORY_DESCRIPTOR* Low = M.Holding(0x90000);
  Say.Text(u"RAM below 640 KiB ")
      .Yes(Low != nullptr && Low->Type == EfiConventionalMemory && Low->Attribute == kRamAttributes)
      .End();
  // Sampled at 2 MiB, not at the 1 MiB boundary itself.
  const EFI_MEMORY_DESCRIPTOR* Above = M.Holding(0x200000);
  Say.Text(u"RAM from 1 MiB ").Yes(Above != nullptr && Above->Type == EfiConventionalMemory).End();
  const EFI_MEMORY_DESCRIPTOR* Legacy = M.Holding(0xA0000);
  Say.Text(u"legacy hole reserved ").Yes(Legacy != nullptr && Legacy->Type == EfiReservedMemoryType).End();
  Say.Text(u"page 0 listed ").Yes(M.Holding(0) != nullptr).End();

  // What GRUB does: the largest free region, claimed whole where the map has it.
  const EFI_MEMORY_DESCRIPTOR Largest = *M.LargestFree();
  // Largest is a copy, not a pointer, because the next Read overwrites the descriptor it came
  // from.
  EFI_PHYSICAL_ADDRESS At = Largest.PhysicalStart;
  Say.Text(u"AllocateAddress(the largest free region) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, Largest.NumberOfPages, &At))
      .End();
  volatile UINT8* Bytes = (volatile UINT8*)(UINTN)At;
  // Touches the first and last byte of the claim, so that both ends must be backed by memory;
  // volatile keeps the accesses real.
  Bytes[0] = 0x5A;
  Bytes[Largest.NumberOfPages * EFI_PAGE_SIZE - 1] = 0xA5;
  M = Read();
  const EFI_MEMORY_DESCRIPTOR* Claimed = M.Holding(At);
  // At least as many pages, not exactly as many, since the firmware may merge the claim with
  // neighbouring LoaderData.
  Say.Text(u"  usable, and listed as LoaderData ")
      .Yes(Bytes[0] == 0x5A && Bytes[Largest.NumberOfPages * EFI_PAGE_SIZE - 1] == 0xA5 && Claimed != nullptr &&
           Claimed->Type == EfiLoaderData && Claimed->NumberOfPages >= Largest.NumberOfPages)
      .End();
  EFI_PHYSICAL_ADDRESS Again = At + EFI_PAGE_SIZE;
  Say.Text(u"AllocateAddress(inside it again) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Again))
      .End();
  // Given back here because the check across the region's end and the Free baseline both need it
  // free again.
  Say.Text(u"FreePages(it) ").Hex0x(gBs->FreePages(At, Largest.NumberOfPages)).End();

  EFI_PHYSICAL_ADDRESS Outside = 0;
  Say.Text(u"AllocateAddress(page 0) ").Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Outside)).End();
  Outside = 0xA0000;
  Say.Text(u"AllocateAddress(legacy hole) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Outside))
      .End();
  // Starts at the region's last page, so the second page lies beyond it: 16 pages at 0x100000 give
  // 0x10F000, and the request also needs 0x110000.
  Outside = Largest.PhysicalStart + (Largest.NumberOfPages - 1) * EFI_PAGE_SIZE;
  Say.Text(u"AllocateAddress(across the end of a free region) ")
      .Hex0x(gBs->AllocatePages(AllocateAddress, EfiLoaderData, 2, &Outside))
      .End();
  // Baseline for the two oversized requests, which ask for one page more, and for the final check
  // that everything came back.
  const UINT64 Free = Read().Pages(EfiConventionalMemory);
  EFI_PHYSICAL_ADDRESS Any = 0;
  Say.Text(u"AllocatePages(AnyPages, more than is free) ")
      .Hex0x(gBs->AllocatePages(AllocateAnyPages, EfiLoaderData, (UINTN)(Free + 1), &Any))
      .End();
  // For AllocateMaxAddress the input is the highest address allowed, here the last byte below 4
  // GiB.
  Any = 0xFFFFFFFF;
  Say.Text(u"AllocatePages(MaxAddress, more than is free) ")
      .Hex0x(gBs->AllocatePages(AllocateMaxAddress, EfiLoaderData, (UINTN)(Free + 1), &Any))
      .End();

  // Each type a program may allocate, listed as itself, the runtime ones for the OS to keep.
  static const UINT32 Types[] = {EfiReservedMemoryType,
                                 EfiLoaderCode,
                                 EfiLoaderData,
                                 EfiBootServicesCode,
                                 EfiBootServicesData,
                                 EfiRuntimeServicesCode,
                                 EfiRuntimeServicesData,
                                 EfiUnusableMemory,
                                 EfiACPIReclaimMemory,
                                 EfiACPIMemoryNVS,
                                 EfiMemoryMappedIO,
                                 EfiMemoryMappedIOPortSpace,
                                 EfiPalCode,
                                 0x80000001};
  // Runs parallel to Types: Got[Index] is the allocation made with Types[Index].
  EFI_PHYSICAL_ADDRESS Got[sizeof Types / sizeof Types[0]] = {};
  bool AllListed = true;
  UINTN KeyBefore = Read().Key;
  bool KeysChanged = true;
  for (UINTN Index = 0; Index < sizeof Types / sizeof Types[0]; ++Index) {
    EFI_STATUS Status = gBs->AllocatePages(AllocateAnyPages, (EFI_MEMORY_TYPE)Types[Index], 2, &Got[Index]);
    M = Read();
    // Compares with the key from just before this allocation, so each step must change it, not
    // just the loop as a whole.
    KeysChanged = KeysChanged && M.Key != KeyBefore;
    KeyBefore = M.Key;
    const EFI_MEMORY_DESCRIPTOR* D = M.Holding(Got[Index]);
    const bool Runtime = Types[Index] == EfiRuntimeServicesCode || Types[Index] == EfiRuntimeServicesData;
    // The runtime attribute must match both ways: set on the two runtime types and clear on the
    // others.
    const bool Listed = Status == EFI_SUCCESS && D != nullptr && D->Type == Types[Index] &&
                        ((D->Attribute & EFI_MEMORY_RUNTIME) != 0) == Runtime;
    if (!Listed) Say.Text(u"  type 0x").Hex(Types[Index]).Text(u" not listed: ").Hex0x(Status).End();
    AllListed = AllListed && Listed;
  }
  Say.Text(u"AllocatePages of every type listed as itself ").Yes(AllListed).End();
  Say.Text(u"  the key changing each time ").Yes(KeysChanged).End();
  // Code pages run: a `ret` written into LoaderCode pages, called.
  volatile UINT8* Code = (volatile UINT8*)(UINTN)Got[1];
  // Index 1 is EfiLoaderCode, so reordering Types would change which pages are run. 0xC3 is the
  // x86 near return, so the call comes straight back.
  Code[0] = 0xC3;
  ((void (*)())(UINTN)Got[1])();
  Say.Text(u"LoaderCode pages run").End();
  bool Freed = true;
  for (UINTN Index = 0; Index < sizeof Types / sizeof Types[0]; ++Index)
    Freed = Freed && gBs->FreePages(Got[Index], 2) == EFI_SUCCESS;
  // The free total must equal the baseline taken before the loop, so a page lost on the way shows
  // even if every FreePages succeeded.
  Say.Text(u"all freed ").Yes(Freed && Read().Pages(EfiConventionalMemory) == Free).End();
  return EFI_SUCCESS;
}
