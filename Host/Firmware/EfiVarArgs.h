// The variable arguments of an EFIAPI host function: on X64 they follow the
// Microsoft x64 convention the image called with, not the host's System V one.
#ifndef HOST_FIRMWARE_EFI_VAR_ARGS_H_
#define HOST_FIRMWARE_EFI_VAR_ARGS_H_

#include <cstdarg>

#if defined(__x86_64__)
using EfiVaList = __builtin_ms_va_list;
#define EFI_VA_START(List, Last) __builtin_ms_va_start(List, Last)
#define EFI_VA_END(List) __builtin_ms_va_end(List)
#else
using EfiVaList = va_list;
#define EFI_VA_START(List, Last) va_start(List, Last)
#define EFI_VA_END(List) va_end(List)
#endif

#endif
