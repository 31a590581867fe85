// UefiShellLib: the binding to the running shell and what is done through it.
#ifndef KIT_LIBRARY_SHELL_LIB_H_
#define KIT_LIBRARY_SHELL_LIB_H_

#include <Uefi.h>

extern "C" {
// Has the bound shell execute CommandLine as a child of *ParentHandle.
// UEFI Shell 2.0: its Execute runs the line, *Status receives the command's
// status and its result is returned; Output is not passed on. EFI Shell 1.x:
// its Execute gets the handle value and Output, *Status receives its result,
// and EFI_SUCCESS is returned; EnvironmentVariables is not passed on. With no
// shell bound: EFI_UNSUPPORTED, and *Status is left alone.
EFI_STATUS EFIAPI ShellExecute(IN EFI_HANDLE *ParentHandle, IN CHAR16 *CommandLine, IN BOOLEAN Output,
                               IN CHAR16 **EnvironmentVariables OPTIONAL, OUT EFI_STATUS *Status);
}

#endif
