#include <Library/ShellLib.h>

#include "UefiShellLibInternal.h"

extern "C" EFI_STATUS EFIAPI ShellExecute(IN EFI_HANDLE* ParentHandle, IN CHAR16* CommandLine, IN BOOLEAN Output,
                                          IN CHAR16** EnvironmentVariables OPTIONAL, OUT EFI_STATUS* Status) {
  // The 2.0 shell wins wherever it was found, even beside a 1.x environment.
  if (auto* Shell = (EFI_SHELL_PROTOCOL*)mShellBinding[ShellBindingShell]) {
    return Shell->Execute(ParentHandle, CommandLine, EnvironmentVariables, Status);
  }
  if (auto* Environment2 = (EFI_SHELL_ENVIRONMENT2*)mShellBinding[ShellBindingEnvironment2]) {
    *Status = Environment2->Execute(*ParentHandle, CommandLine, Output);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
