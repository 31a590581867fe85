// The configuration tables as an OS loader reads them: the ACPI root pointer
// and the tables it leads to, the SMBIOS 3 entry point and its structures,
// each checked by its signature and checksum; then InstallConfigurationTable
// adding, replacing and removing a table of its own, with the system table's
// CRC kept and the table's event group signaled. One line per check.
#include "Probe.h"

#include <Guid/Acpi.h>
#include <Guid/SmBios.h>

namespace {

// Finds tables by GUID in the system table's list and follows the addresses inside them, reading
// fields byte by byte at the offsets ACPI and SMBIOS lay down. UefiMain sets this pointer before
// anything else, since the lookup and the CRC check work through it. The ACPI and SMBIOS parts
// stop early when their table is missing, and the installing part runs last, so the others see the
// list as the firmware left it.
EFI_SYSTEM_TABLE* gSt;

bool SameGuid(const EFI_GUID& A, const EFI_GUID& B) {
  const UINT8* X = (const UINT8*)&A;
  const UINT8* Y = (const UINT8*)&B;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (X[Index] != Y[Index]) return false;
  }
  return true;
}

// A null result means that no entry has the GUID, or that the entry's own pointer is null.
VOID* Find(const EFI_GUID& Guid) {
  for (UINTN Index = 0; Index < gSt->NumberOfTableEntries; ++Index) {
    if (SameGuid(gSt->ConfigurationTable[Index].VendorGuid, Guid)) return gSt->ConfigurationTable[Index].VendorTable;
  }
  return nullptr;
}

// Adds modulo 256. An ACPI or SMBIOS checksum byte is chosen so that the whole sums to zero: 0xF0
// and 0x10 give 0x100, kept as 0.
UINT8 Sum(const UINT8* Bytes, UINTN Count) {
  UINT8 Total = 0;
  for (UINTN Index = 0; Index < Count; ++Index) Total = (UINT8)(Total + Bytes[Index]);
  return Total;
}

// Puts the value together from single bytes, lowest first, so that At need not be aligned: the
// eight-byte entries of an XSDT start at offset 36. The bytes 78 56 34 12 give 0x12345678.
UINT32 Read32(const UINT8* At) {
  return (UINT32)At[0] | (UINT32)At[1] << 8 | (UINT32)At[2] << 16 | (UINT32)At[3] << 24;
}
UINT64 Read64(const UINT8* At) { return (UINT64)Read32(At) | (UINT64)Read32(At + 4) << 32; }

bool Signed(const UINT8* Table, const char* Signature) {
  for (int Index = 0; Index < 4; ++Index) {
    if (Table[Index] != (UINT8)Signature[Index]) return false;
  }
  return true;
}

// An ACPI table whose checksum holds; prints its signature.
bool Table(Probe& Say, UINT64 Address) {
  const UINT8* At = (const UINT8*)(UINTN)Address;
  Say.Space().Ascii(At, 4);
  // The table's length, at offset 4, covers its header and checksum byte too.
  return Sum(At, Read32(At + 4)) == 0;
}

bool SystemTableCrcHolds() {
  const UINT32 Kept = gSt->Hdr.CRC32;
  // The CRC is defined with its own field as zero, so the field is cleared for the calculation and
  // put back afterwards.
  gSt->Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  gSt->BootServices->CalculateCrc32(gSt, gSt->Hdr.HeaderSize, &Crc);
  gSt->Hdr.CRC32 = Kept;
  return Crc == Kept;
}

void Acpi(Probe& Say) {
  const UINT8* Rsdp = (const UINT8*)Find(gEfiAcpi20TableGuid);
  Say.Text(u"ACPI 2.0 table ")
      .Yes(Rsdp != nullptr)
      .Space()
      .Text(u"ACPI 1.0 table the same ")
      .Yes(Rsdp == Find(gEfiAcpi10TableGuid))
      .End();
  if (Rsdp == nullptr) return;
  // The RSDP has two checksums: one over its first 20 bytes, the ACPI 1.0 part, and one over the
  // whole length, given at offset 20.
  Say.Text(u"RSDP ")
      .Ascii(Rsdp, 8)
      .Text(u" revision ")
      .Dec(Rsdp[15])
      .Text(u" checksums ")
      .Yes(Sum(Rsdp, 20) == 0 && Sum(Rsdp, Read32(Rsdp + 20)) == 0)
      .Text(u" 16-byte aligned ")
      .Yes((UINTN)Rsdp % 16 == 0)
      .End();
  const UINT8* Xsdt = (const UINT8*)(UINTN)Read64(Rsdp + 24);
  Say.Text(u"XSDT");
  bool Sums = Table(Say, (UINTN)Xsdt);
  Say.Text(u" ->");
  const UINT8* Fadt = nullptr;
  // Entries follow the 36-byte header. A length of 60 gives offsets 36, 44 and 52, three tables.
  for (UINT32 Offset = 36; Offset + 8 <= Read32(Xsdt + 4); Offset += 8) {
    const UINT8* Entry = (const UINT8*)(UINTN)Read64(Xsdt + Offset);
    // Table stands on the left of the && so that it still prints the signature after an earlier
    // checksum has failed.
    Sums = Table(Say, (UINTN)Entry) && Sums;
    if (Signed(Entry, "FACP")) Fadt = Entry;
  }
  Say.Text(u" checksums ").Yes(Sums).End();
  const UINT8* Rsdt = (const UINT8*)(UINTN)Read32(Rsdp + 16);
  // RSDT entries are four bytes and XSDT entries eight, so the same number takes half the room:
  // lengths of 48 and 60 leave 12 and 24. Unequal counts skip the loop.
  bool SameEntries = Read32(Rsdt + 4) - 36 == (Read32(Xsdt + 4) - 36) / 2;
  for (UINT32 Index = 0; SameEntries && 36 + 4 * Index < Read32(Rsdt + 4); ++Index) {
    SameEntries = Read32(Rsdt + 36 + 4 * Index) == Read64(Xsdt + 36 + 8 * Index);
  }
  Say.Text(u"RSDT");
  const bool RsdtSum = Table(Say, (UINTN)Rsdt);
  Say.Text(u" checksum ").Yes(RsdtSum).Text(u" the XSDT's entries ").Yes(SameEntries).End();
  if (Fadt == nullptr) return;
  Say.Text(u"FADT revision ")
      .Dec(Fadt[8])
      .Text(u" hardware-reduced ")
      .Yes((Read32(Fadt + 112) >> 20) & 1)
      .Text(u" X_DSDT");
  // The DSDT is reached through the FADT, not through an XSDT entry. The result is taken first
  // because Table prints the signature, which belongs before the word "checksum".
  const bool DsdtSum = Table(Say, Read64(Fadt + 140));
  Say.Text(u" checksum ").Yes(DsdtSum).End();
}

void Smbios(Probe& Say) {
  const UINT8* Entry = (const UINT8*)Find(gEfiSmbios3TableGuid);
  Say.Text(u"SMBIOS 3 table ").Yes(Entry != nullptr).End();
  if (Entry == nullptr) return;
  Say.Text(u"entry ")
      .Ascii(Entry, 5)
      .Text(u" version ")
      .Dec(Entry[7])
      .Text(u".")
      .Dec(Entry[8])
      .Text(u" checksum ")
      .Yes(Sum(Entry, Entry[6]) == 0)
      .End();
  const UINT8* At = (const UINT8*)(UINTN)Read64(Entry + 16);
  // The size in the entry point is an upper limit, so the last line tells whether the structures
  // fill it exactly.
  const UINT8* End = At + Read32(Entry + 12);
  Say.Text(u"structures");
  while (At + 4 <= End) {
    const UINT8 Type = At[0];
    Say.Space().Dec(Type);
    if (Type == 0 || Type == 1) {
      // The vendor or manufacturer: the first string.
      Say.Text(u" (").Ascii(At + At[1], 9).Text(u")");
    }
    // The strings start after the formatted part, whose length is the second byte. Two NULs in a
    // row end them, also when there are none, and the next structure begins right behind.
    const UINT8* Strings = At + At[1];
    while (Strings + 1 < End && (Strings[0] != 0 || Strings[1] != 0)) ++Strings;
    At = Strings + 2;
    // Type 127 marks the end of the table.
    if (Type == 127) break;
  }
  Say.Text(u" ends at the table's end ").Yes(At == End).End();
}

void Install(Probe& Say) {
  EFI_BOOT_SERVICES* Bs = gSt->BootServices;
  static EFI_GUID Mine = {0x3C0E2D51, 0x7A94, 0x4F1B, {0x8E, 0x62, 0x1D, 0x5A, 0x93, 0xC7, 0x40, 0xB8}};
  static UINT32 First = 1;
  static UINT32 Second = 2;
  EFI_EVENT Told = nullptr;
  // Created in the group named by the table's GUID before the table is installed, so that the
  // signal is not missed. It has no notify function and is polled with CheckEvent.
  Bs->CreateEventEx(0, TPL_CALLBACK, nullptr, nullptr, &Mine, &Told);
  const UINTN Count = gSt->NumberOfTableEntries;
  // The call has to take effect before the checks chained after it evaluate their arguments; C++17
  // guarantees that order.
  Say.Step(u"InstallConfigurationTable(new)", Bs->InstallConfigurationTable(&Mine, &First))
      .Text(u" count +1 ")
      .Yes(gSt->NumberOfTableEntries == Count + 1)
      .Text(u" found ")
      .Yes(Find(Mine) == &First)
      .Text(u" CRC ")
      .Yes(SystemTableCrcHolds())
      .Text(u" group signaled ")
      .Yes(Bs->CheckEvent(Told) == EFI_SUCCESS)
      .End();
  // The same GUID with another pointer: the entry is replaced, so the count stays one above the
  // start.
  Say.Step(u"InstallConfigurationTable(replace)", Bs->InstallConfigurationTable(&Mine, &Second))
      .Text(u" count same ")
      .Yes(gSt->NumberOfTableEntries == Count + 1)
      .Text(u" found ")
      .Yes(Find(Mine) == &Second)
      .Text(u" CRC ")
      .Yes(SystemTableCrcHolds())
      .End();
  // A null table pointer asks for the removal of the entry.
  Say.Step(u"InstallConfigurationTable(remove)", Bs->InstallConfigurationTable(&Mine, nullptr))
      .Text(u" count back ")
      .Yes(gSt->NumberOfTableEntries == Count)
      .Text(u" gone ")
      .Yes(Find(Mine) == nullptr)
      .Text(u" others kept ")
      .Yes(Find(gEfiAcpi20TableGuid) != nullptr && Find(gEfiSmbios3TableGuid) != nullptr)
      .Text(u" CRC ")
      .Yes(SystemTableCrcHolds())
      .End();
  Say.Step(u"InstallConfigurationTable(remove again)", Bs->InstallConfigurationTable(&Mine, nullptr)).End();
  Say.Step(u"InstallConfigurationTable(Guid NULL)", Bs->InstallConfigurationTable(nullptr, &First)).End();
  Bs->CloseEvent(Told);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (void)ImageHandle;
  gSt = SystemTable;
  Probe Say(SystemTable);
  Say.Text(u"system table CRC ").Yes(SystemTableCrcHolds()).End();
  Acpi(Say);
  Smbios(Say);
  Install(Say);
  return EFI_SUCCESS;
}
