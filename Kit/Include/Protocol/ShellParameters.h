// EFI_SHELL_PARAMETERS_PROTOCOL: the UEFI Shell 2.0 installs it on the image handle of each command it starts.
#ifndef KIT_PROTOCOL_SHELL_PARAMETERS_H_
#define KIT_PROTOCOL_SHELL_PARAMETERS_H_

#include <Protocol/Shell.h>

#define EFI_SHELL_PARAMETERS_PROTOCOL_GUID \
  {0x752F3136, 0x4E16, 0x4FDC, {0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA}}

// ShellCEntryLib looks for this protocol before the Shell 1.x interface and passes Argc and Argv
// on to ShellAppMain. Argv comes first here, the reverse of ShellAppMain's parameter order.
typedef struct {
  CHAR16 **Argv;
  UINTN Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
} EFI_SHELL_PARAMETERS_PROTOCOL;

static_assert(offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == EFI_BY_WIDTH(4, 8),
              "Argc follows Argv (measured on IA32)");
// Five pointer-wide members without padding: 5 * 4 = 20 or 5 * 8 = 40.
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == EFI_BY_WIDTH(20, 40), "EFI_SHELL_PARAMETERS_PROTOCOL layout");

inline EFI_GUID gEfiShellParametersProtocolGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;

#endif
