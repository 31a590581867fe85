// Console printing.
#ifndef KIT_LIBRARY_UEFI_LIB_H_
#define KIT_LIBRARY_UEFI_LIB_H_

#include <Uefi.h>

// The longest text one Print call can put on the console, in code units.
#define PRINT_MAX_BUFFER 320

extern "C" {
// Formats as PrintLib describes, at most PRINT_MAX_BUFFER code units, into a
// working buffer from the pool, and writes the text to ConOut in one
// OutputString call. Returns the code units written, or 0 when nothing reached
// a console (no buffer, no ConOut, an error from OutputString, empty text).
UINTN EFIAPI Print(IN CONST CHAR16 *Format, ...);
}

#endif
