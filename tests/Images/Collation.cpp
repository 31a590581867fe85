// EFI_UNICODE_COLLATION_PROTOCOL as a gnu-efi program uses it: both forms
// found on one handle with their languages, then each member on a table of
// strings, one line per check.
#include "Probe.h"

#include <Protocol/UnicodeCollation.h>

namespace {

// One question to MetaiMatch. The members point to constant literals, so the call has to cast them
// for a protocol that takes plain CHAR16 pointers.
struct Pattern {
  const CHAR16* Text;
  const CHAR16* Pattern;
};

// The sign of StriColl's answer: -1, 0 or 1.
INTN Sign(INTN Value) { return Value < 0 ? -1 : Value > 0 ? 1 : 0; }

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  Probe Say(SystemTable);
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  EFI_UNICODE_COLLATION_PROTOCOL* Old = nullptr;
  EFI_UNICODE_COLLATION_PROTOCOL* New = nullptr;
  // Both results are printed before either pointer is tested, so the output shows which protocol
  // was not found.
  Say.Step(u"LocateProtocol(UnicodeCollation)", Bs->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr,
                                                                   (VOID**)&Old))
      .End();
  Say.Step(u"LocateProtocol(UnicodeCollation2)", Bs->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr,
                                                                    (VOID**)&New))
      .End();
  if (Old == nullptr || New == nullptr) return EFI_NOT_FOUND;
  // The older protocol names languages by three-letter codes such as "eng", the newer by tags such
  // as "en", hence 3 and 2 characters.
  Say.Text(u"languages ")
      .Ascii((const UINT8*)Old->SupportedLanguages, 3)
      .Space()
      .Ascii((const UINT8*)New->SupportedLanguages, 2)
      .End();

  CHAR16 Efi[] = u"efi", EfiUpper[] = u"EFI", Efx[] = u"efx", Ef[] = u"ef", Empty[] = u"";
  // Only the sign of the answer is defined, and Dec is given an unsigned number, so the sign is
  // moved up by one: 0 is less, 1 equal, 2 greater. A comparison blind to case prints 1 0 2 0 1.
  Say.Text(u"StriColl ")
      .Dec((UINT32)(Sign(New->StriColl(New, Efi, EfiUpper)) + 1))
      .Space()
      .Dec((UINT32)(Sign(New->StriColl(New, Efi, Efx)) + 1))
      .Space()
      .Dec((UINT32)(Sign(New->StriColl(New, Efx, Efi)) + 1))
      .Space()
      .Dec((UINT32)(Sign(New->StriColl(New, Ef, Efi)) + 1))
      .Space()
      .Dec((UINT32)(Sign(Old->StriColl(Old, Empty, Empty)) + 1))
      .End();

  // The range a-x takes in the x of grubx64, y-z does not; "[a" is never closed. The last text
  // ends in b and its pattern in c, so it can't match, and a matcher that retries every star would
  // take very long to find out.
  const Pattern Patterns[] = {
      {u"grubx64.efi", u"*.EFI"},   {u"grubx64.efi", u"GRUB???.efi"}, {u"grubx64.efi", u"grub[a-x]64.efi"},
      {u"grubx64.efi", u"[gh]*"},   {u"grubx64.efi", u"*.nsh"},       {u"grubx64.efi", u"grub[y-z]64.efi"},
      {u"a", u"[a"},                {u"", u"*"},                      {u"abcabcabd", u"*abc*abd"},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*c"},
  };
  Say.Text(u"MetaiMatch");
  for (const Pattern& One : Patterns) Say.Space().Yes(New->MetaiMatch(New, (CHAR16*)One.Text, (CHAR16*)One.Pattern));
  Say.End();

  CHAR16 Mixed[] = u"Boot0001.Efi";
  // Both calls change the array in place, so the upper-case text has to be printed before StrLwr
  // runs.
  New->StrUpr(New, Mixed);
  Say.Text(u"StrUpr ").Text(Mixed);
  New->StrLwr(New, Mixed);
  Say.Text(u" StrLwr ").Text(Mixed).End();

  // A FAT directory name: eight and three characters padded with spaces, with no dot and no NUL.
  CHAR8 Fat[] = {'K', 'E', 'R', 'N', 'E', 'L', ' ', ' ', 'E', 'F', 'I'};
  CHAR16 Name[16];
  // Leaves no stray NUL that could stand in for the one FatToStr has to write.
  for (CHAR16& Unit : Name) Unit = u'#';
  // Only the first 8 bytes are given, so EFI stays out; the brackets show whether the padding was
  // dropped.
  Old->FatToStr(Old, 8, Fat, Name);
  Say.Text(u"FatToStr [").Text(Name).Text(u"]").End();

  CHAR8 Short[12];
  for (CHAR8& Byte : Short) Byte = '#';
  // '+' and '=' can't stand in a short FAT name, and the result tells whether such a character was
  // met. Five characters go in though 11 are allowed; the '#' at index 5, just before the second
  // name, shows whether the rest was padded.
  const BOOLEAN Lossy = New->StrToFat(New, (CHAR16*)u"a+b=c", 11, Short);
  const BOOLEAN Clean = New->StrToFat(New, (CHAR16*)u"readme", 6, Short + 6);
  Say.Text(u"StrToFat ").Ascii((const UINT8*)Short, 12).Space().Yes(Lossy).Space().Yes(Clean).End();
  return EFI_SUCCESS;
}
