// What the shell library has bound, shared by its constructor and its operations.
#ifndef KIT_LIBRARY_UEFI_SHELL_LIB_INTERNAL_H_
#define KIT_LIBRARY_UEFI_SHELL_LIB_INTERNAL_H_

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

// The protocols the library binds, in the order it releases them.
enum SHELL_BINDING {
  ShellBindingShell,         // EFI_SHELL_PROTOCOL
  ShellBindingParameters,    // EFI_SHELL_PARAMETERS_PROTOCOL
  ShellBindingEnvironment2,  // EFI_SHELL_ENVIRONMENT2
  ShellBindingInterface,     // EFI_SHELL_INTERFACE
  ShellBindingCount
};

// The bound interface of each binding, null while unbound.
extern "C" VOID* mShellBinding[ShellBindingCount];

#endif
