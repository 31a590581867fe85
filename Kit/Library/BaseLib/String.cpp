#include <Library/BaseLib.h>

extern "C" {
UINTN EFIAPI StrLen(IN CONST CHAR16 *String) {
  CONST CHAR16 *End = String;
  while (*End != 0) {
    ++End;
  }
  return (UINTN)(End - String);
}

INTN EFIAPI AsciiStrCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString) {
  while (*FirstString != 0 && *FirstString == *SecondString) {
    ++FirstString;
    ++SecondString;
  }
  return (INTN)(UINT8)*FirstString - (INTN)(UINT8)*SecondString;
}
}
