// The formatter behind Print: pure code, built for the images and for the host.
//
// Conversions: %s and %S take a UCS-2 string, %a an ASCII string (a null
// pointer prints "<null string>"); %r takes an EFI_STATUS and prints its text
// ("Not Found"), or its value in hex when it has none; %% prints a percent sign.
// A string conversion takes a precision, ".N" or ".*" (a UINTN argument), that
// caps the code units taken from the argument. A line feed in the format, and
// only there, is written as carriage return and line feed. Any other
// conversion is copied as it stands.
#ifndef KIT_LIBRARY_PRINT_LIB_H_
#define KIT_LIBRARY_PRINT_LIB_H_

#include <Uefi/UefiBaseType.h>

extern "C" {

// Formats into Buffer, BufferSize bytes long, and always ends the text with a
// NUL when BufferSize holds at least one code unit. Text past the buffer is
// dropped. Returns the code units written, the NUL excluded.
UINTN EFIAPI UnicodeVSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                            IN VA_LIST Marker);

// The text of a status code, or NULL for a value that has none.
CONST CHAR8 *EFIAPI StatusCodeText(IN EFI_STATUS Status);
}

#endif
