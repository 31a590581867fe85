// The miscellaneous boot services and the TPL services, one line per check.
// Scenarios: none (every check), "stall" (a minute's Stall), "raised" (ends
// at TPL_NOTIFY without restoring it).
#include "Probe.h"
#include "Scenario.h"

// Either named scenario returns before the checks. The checks themselves depend on their order:
// Text, First, Second and the TPL carry over from one to the next.
extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Say(SystemTable);
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  if (Is(Name, u"stall")) {
    Bs->Stall(60u * 1000 * 1000);
    return EFI_SUCCESS;
  }
  if (Is(Name, u"raised")) {
    Say.Text(u"RaiseTPL(NOTIFY) ").Hex0x(Bs->RaiseTPL(TPL_NOTIFY)).End();
    return EFI_SUCCESS;
  }

  CHAR8 Text[] = "abcdefgh";
  // "abcdefgh" becomes "ababcdeh". A plain copy from the first byte up would read its own output
  // and leave "abababah".
  Bs->CopyMem(Text + 2, Text, 5);
  Say.Text(u"CopyMem overlapping forward ")
      .Yes(Text[0] == 'a' && Text[2] == 'a' && Text[6] == 'e' && Text[7] == 'h')
      .End();
  // Starts from the "ababcdeh" left above and gives "abcdedeh".
  Bs->CopyMem(Text, Text + 2, 5);
  Say.Text(u"CopyMem overlapping backward ").Yes(Text[0] == 'a' && Text[1] == 'b' && Text[4] == 'e').End();
  // Long enough that a copy by blocks, not bytes, would read what it already wrote.
  static UINT8 Long[1024];
  constexpr UINTN kRun = 700;
  constexpr UINTN kShift = 37;
  // The pattern repeats only after 256 bytes, and bytes 37 apart differ by 3 (37 * 7 = 259), so a
  // byte that wasn't moved shows. 700 + 37 stays within the 1024.
  for (UINTN At = 0; At < sizeof Long; ++At) Long[At] = (UINT8)(At * 7 + 1);
  Bs->CopyMem(Long + kShift, Long, kRun);
  BOOLEAN Kept = TRUE;
  for (UINTN At = 0; At < kRun; ++At) Kept = Kept && Long[kShift + At] == (UINT8)(At * 7 + 1);
  Say.Text(u"CopyMem 700 bytes overlapping forward ").Yes(Kept).End();
  // The first copy changed the array, so the pattern is laid down again.
  for (UINTN At = 0; At < sizeof Long; ++At) Long[At] = (UINT8)(At * 7 + 1);
  Bs->CopyMem(Long, Long + kShift, kRun);
  Kept = TRUE;
  for (UINTN At = 0; At < kRun; ++At) Kept = Kept && Long[At] == (UINT8)((At + kShift) * 7 + 1);
  Say.Text(u"CopyMem 700 bytes overlapping backward ").Yes(Kept).End();
  // The size comes before the value here, unlike in memset. "abcdedeh" becomes "azzzedeh".
  Bs->SetMem(Text + 1, 3, 'z');
  Say.Text(u"SetMem ").Yes(Text[0] == 'a' && Text[1] == 'z' && Text[3] == 'z' && Text[4] == 'e').End();

  CHAR8 Check[] = "123456789";
  UINT32 Crc = 0;
  // The length of 9 leaves out the NUL. From C++17 on, each call in the chain finishes before the
  // next one's arguments are read, so Crc is printed after it was computed.
  Say.Text(u"CalculateCrc32 ").Hex0x(Bs->CalculateCrc32(Check, 9, &Crc)).Text(u" ").Hex0x(Crc).End();
  Say.Text(u"CalculateCrc32(DataSize 0) ").Hex0x(Bs->CalculateCrc32(Check, 0, &Crc)).End();
  Say.Text(u"CalculateCrc32(Crc32 NULL) ").Hex0x(Bs->CalculateCrc32(Check, 9, nullptr)).End();

  UINT64 First = 0;
  UINT64 Second = 0;
  Say.Text(u"GetNextMonotonicCount ").Hex0x(Bs->GetNextMonotonicCount(&First)).End();
  Bs->GetNextMonotonicCount(&Second);
  Say.Text(u"GetNextMonotonicCount increases by 1 ").Yes(Second == First + 1).End();
  Say.Text(u"GetNextMonotonicCount(NULL) ").Hex0x(Bs->GetNextMonotonicCount(nullptr)).End();
  // The high half moves on, as at a reset, and the count goes on from it.
  EFI_RUNTIME_SERVICES* Rt = SystemTable->RuntimeServices;
  UINT32 High = 0;
  UINT32 Higher = 0;
  Say.Text(u"GetNextHighMonotonicCount ").Hex0x(Rt->GetNextHighMonotonicCount(&High)).End();
  Rt->GetNextHighMonotonicCount(&Higher);
  // First is used again, now for a count taken after the high half has moved.
  Bs->GetNextMonotonicCount(&First);
  // With Higher at 2 the count must be 0x200000000: the low half starts again at 0. The cast comes
  // before the shift, as a 32-bit value can't be shifted by 32.
  Say.Text(u"  increases by 1 ")
      .Yes(Higher == High + 1)
      .Text(u", the count from it ")
      .Yes(First == (UINT64)Higher << 32 && First > Second)
      .End();
  Say.Text(u"GetNextHighMonotonicCount(NULL) ").Hex0x(Rt->GetNextHighMonotonicCount(nullptr)).End();

  Say.Text(u"SetWatchdogTimer(0, 0) ").Hex0x(Bs->SetWatchdogTimer(0, 0, 0, nullptr)).End();
  // 0x10000 is the lowest code outside the range UEFI reserves for firmware, and 0xFFFF on the
  // next line the highest inside it.
  Say.Text(u"SetWatchdogTimer(300, 0x10000) ").Hex0x(Bs->SetWatchdogTimer(300, 0x10000, 0, nullptr)).End();
  Say.Text(u"SetWatchdogTimer(300, 0xFFFF) ").Hex0x(Bs->SetWatchdogTimer(300, 0xFFFF, 0, nullptr)).End();

  // RaiseTPL returns the level it leaves, so each line shows the level set by the one before.
  // After the restore to CALLBACK, which passes over NOTIFY, the answer must be CALLBACK again.
  Say.Text(u"RaiseTPL(CALLBACK) ").Hex0x(Bs->RaiseTPL(TPL_CALLBACK)).End();
  Say.Text(u"RaiseTPL(NOTIFY) ").Hex0x(Bs->RaiseTPL(TPL_NOTIFY)).End();
  Say.Text(u"RaiseTPL(HIGH_LEVEL) ").Hex0x(Bs->RaiseTPL(TPL_HIGH_LEVEL)).End();
  Bs->RestoreTPL(TPL_CALLBACK);
  Say.Text(u"RaiseTPL(CALLBACK) after RestoreTPL(CALLBACK) ").Hex0x(Bs->RaiseTPL(TPL_CALLBACK)).End();
  // Back to the level the image was started at, before the Stall and the return.
  Bs->RestoreTPL(TPL_APPLICATION);

  Say.Text(u"Stall(1000) ").Hex0x(Bs->Stall(1000)).End();
  return EFI_SUCCESS;
}
