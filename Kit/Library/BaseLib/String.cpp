#include <Library/BaseLib.h>

extern "C" {
UINTN EFIAPI StrLen(IN CONST CHAR16* String) {
  CONST CHAR16* End = String;
  while (*End != 0) {
    ++End;
  }
  return (UINTN)(End - String);
}
}
