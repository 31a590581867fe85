// ShellCEntryLib: the module entry point of a shell application. It takes the
// argument vector that the shell attached to the image handle and calls
// ShellAppMain with it; an image started by no shell ends with 0xFFFFFFFF.
#ifndef KIT_LIBRARY_SHELL_C_ENTRY_LIB_H_
#define KIT_LIBRARY_SHELL_C_ENTRY_LIB_H_

#include <Uefi.h>

extern "C" {
EFI_STATUS EFIAPI ShellCEntryLib(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Supplied by the application, or by LibC for applications with a main.
INTN EFIAPI ShellAppMain(IN UINTN Argc, IN CHAR16 **Argv);
}

#endif
