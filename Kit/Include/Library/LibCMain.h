// The C runtime entry: LibC's ShellAppMain sets up the C runtime and calls
// main once with the shell's argument vector, UCS-2 as the shell built it.
// main's int becomes the image's exit status, through MainResultToStatus.
#ifndef KIT_LIBRARY_LIB_C_MAIN_H_
#define KIT_LIBRARY_LIB_C_MAIN_H_

#include <Uefi/UefiBaseType.h>

extern "C" int main(int Argc, CHAR16 **Argv);

// main's int holds a status as IA32 does: the error bit in bit 31, the code
// below it. On IA32 both conversions keep every bit as it is; on X64 they move
// the error bit between bit 31 of the int and bit 63 of the status, so that an
// error an application returns from main is still that error on each width.
inline int StatusToMainResult(EFI_STATUS Status) {
#if defined(MDE_CPU_IA32)
  return (int)Status;
#else
  return (int)(UINT32)((Status & 0x7FFFFFFFU) | (EFI_ERROR(Status) ? 0x80000000U : 0U));
#endif
}

inline EFI_STATUS MainResultToStatus(int Result) {
#if defined(MDE_CPU_IA32)
  return (EFI_STATUS)Result;
#else
  return ((EFI_STATUS)Result & 0x7FFFFFFFU) | (Result < 0 ? MAX_BIT : 0);
#endif
}

#endif
