// The names of the status codes, as one block of NUL-separated texts indexed
// by code: no pointer table, so nothing here needs a relocation.
#include <Library/PrintLib.h>

namespace {
// Codes 29 and 30 are unassigned: their texts are empty.
constexpr CHAR8 kErrorTexts[] =
    "Load Error\0Invalid Parameter\0Unsupported\0Bad Buffer Size\0Buffer Too Small\0Not Ready\0"
    "Device Error\0Write Protected\0Out of Resources\0Volume Corrupt\0Volume Full\0No Media\0"
    "Media Changed\0Not Found\0Access Denied\0No Response\0No Mapping\0Time Out\0Not Started\0"
    "Already Started\0Aborted\0ICMP Error\0TFTP Error\0Protocol Error\0Incompatible Version\0"
    "Security Violation\0CRC Error\0End of Media\0\0\0End of File\0Invalid Language\0"
    "Compromised Data\0IP Address Conflict\0HTTP Error";
constexpr CHAR8 kSuccessAndWarningTexts[] =
    "Success\0Warning Unknown Glyph\0Warning Delete Failure\0Warning Write Failure\0"
    "Warning Buffer Too Small\0Warning Stale Data\0Warning File System\0Warning Reset Required";

// The Index-th text of Texts (Size bytes, the final NUL included), or NULL.
CONST CHAR8* NthText(CONST CHAR8* Texts, UINTN Size, UINTN Index) {
  CONST CHAR8* End = Texts + Size;
  for (; Index > 0 && Texts < End; --Index) {
    while (*Texts++ != 0) {
    }
  }
  return Texts < End && *Texts != 0 ? Texts : NULL;
}
}  // namespace

extern "C" CONST CHAR8* EFIAPI StatusCodeText(IN EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    EFI_STATUS Code = Status & ~MAX_BIT;
    return Code == 0 ? NULL : NthText(kErrorTexts, sizeof(kErrorTexts), Code - 1);
  }
  return NthText(kSuccessAndWarningTexts, sizeof(kSuccessAndWarningTexts), Status);
}
