// String helpers.
#ifndef KIT_LIBRARY_BASE_LIB_H_
#define KIT_LIBRARY_BASE_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {
// Counts the code units before the terminating NUL, not bytes.
UINTN EFIAPI StrLen(IN CONST CHAR16 *String);
}

#endif
