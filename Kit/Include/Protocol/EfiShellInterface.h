// EFI_SHELL_INTERFACE: the EFI Shell 1.x installs it on the image handle of each command it starts.
#ifndef KIT_PROTOCOL_EFI_SHELL_INTERFACE_H_
#define KIT_PROTOCOL_EFI_SHELL_INTERFACE_H_

#include <Protocol/LoadedImage.h>

#define SHELL_INTERFACE_PROTOCOL_GUID \
  {0x47C7B223, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

// Files are opaque to the kit: it never reads or writes the redirected streams.
typedef struct _EFI_FILE_PROTOCOL *EFI_FILE_HANDLE;

typedef struct {
  UINT32 Attributes;
} EFI_SHELL_ARG_INFO;

typedef struct {
  EFI_HANDLE ImageHandle;
  EFI_LOADED_IMAGE_PROTOCOL *Info;
  CHAR16 **Argv;
  UINTN Argc;
  CHAR16 **RedirArgv;
  UINTN RedirArgc;
  EFI_FILE_HANDLE StdIn;
  EFI_FILE_HANDLE StdOut;
  EFI_FILE_HANDLE StdErr;
  EFI_SHELL_ARG_INFO *ArgInfo;
  BOOLEAN EchoOn;
} EFI_SHELL_INTERFACE;

static_assert(offsetof(EFI_SHELL_INTERFACE, Argv) == EFI_BY_WIDTH(8, 16) &&
                  offsetof(EFI_SHELL_INTERFACE, Argc) == EFI_BY_WIDTH(12, 24),
              "Argv and Argc slots");
static_assert(offsetof(EFI_SHELL_INTERFACE, EchoOn) == EFI_BY_WIDTH(40, 80), "EchoOn slot");
static_assert(sizeof(EFI_SHELL_INTERFACE) == EFI_BY_WIDTH(44, 88), "EFI_SHELL_INTERFACE layout");

inline EFI_GUID gEfiShellInterfaceGuid = SHELL_INTERFACE_PROTOCOL_GUID;

#endif
