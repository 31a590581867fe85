// The C runtime entry: LibC's ShellAppMain sets up the C runtime and calls
// main once with the shell's argument vector, UCS-2 as the shell built it.
// main's int becomes the image's exit status unchanged.
#ifndef KIT_LIBRARY_LIB_C_MAIN_H_
#define KIT_LIBRARY_LIB_C_MAIN_H_

#include <Uefi/UefiBaseType.h>

extern "C" int main(int Argc, CHAR16 **Argv);

#endif
