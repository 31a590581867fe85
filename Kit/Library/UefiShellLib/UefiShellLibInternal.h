// What the shell library has bound, shared by its constructor and its operations.
#ifndef KIT_LIBRARY_UEFI_SHELL_LIB_INTERNAL_H_
#define KIT_LIBRARY_UEFI_SHELL_LIB_INTERNAL_H_

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

// Each binding is null while unbound.
extern "C" {
extern EFI_SHELL_PROTOCOL *gEfiShellProtocol;
extern EFI_SHELL_PARAMETERS_PROTOCOL *gEfiShellParametersProtocol;
extern EFI_SHELL_ENVIRONMENT2 *mEfiShellEnvironment2;
extern EFI_SHELL_INTERFACE *mEfiShellInterface;
}

#endif
