#include <Library/ShellLib.h>

#include "UefiShellLibInternal.h"

extern "C" EFI_STATUS EFIAPI ShellExecute(IN EFI_HANDLE *ParentHandle, IN CHAR16 *CommandLine, IN BOOLEAN Output,
                                          IN CHAR16 **EnvironmentVariables OPTIONAL, OUT EFI_STATUS *Status) {
  // The 2.0 shell wins wherever it was found, even beside a 1.x environment.
  if (gEfiShellProtocol != NULL) {
    return gEfiShellProtocol->Execute(ParentHandle, CommandLine, EnvironmentVariables, Status);
  }
  if (mEfiShellEnvironment2 != NULL) {
    *Status = mEfiShellEnvironment2->Execute(*ParentHandle, CommandLine, Output);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
