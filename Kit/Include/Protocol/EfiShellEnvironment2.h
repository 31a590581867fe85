// EFI_SHELL_ENVIRONMENT2 of the EFI Shell 1.x. Only an instance whose SESGuid is
// the extension GUID is the real thing; the kit calls Execute only, test
// images and the host use the rest.
#ifndef KIT_PROTOCOL_EFI_SHELL_ENVIRONMENT2_H_
#define KIT_PROTOCOL_EFI_SHELL_ENVIRONMENT2_H_

#include <Guid/FileInfo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>
#include <Uefi/UefiTables.h>

#define SHELL_ENVIRONMENT_PROTOCOL_GUID \
  {0x47C7B221, 0xC42A, 0x11D2, {0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}
#define EFI_SE_EXT_SIGNATURE_GUID \
  {0xD2C18636, 0x40E5, 0x4EB5, {0xA3, 0x1B, 0x36, 0x69, 0x5F, 0xD4, 0x2C, 0x87}}

typedef EFI_STATUS(EFIAPI *SHELLENV_EXECUTE)(IN EFI_HANDLE ParentImageHandle, IN CHAR16 *CommandLine,
                                             IN BOOLEAN DebugOutput);
typedef VOID *(EFIAPI *SHELLENV_GET_ENV)(IN CHAR16 *Name);
// The device path of a mapping such as "FS0".
typedef VOID *(EFIAPI *SHELLENV_GET_MAP)(IN CHAR16 *Name);
// The current directory of a device, or of the current one when DeviceName is
// NULL, in pool memory that the caller frees.
typedef CHAR16 *(EFIAPI *SHELLENV_CUR_DIR)(IN CHAR16 *DeviceName OPTIONAL);
// One file a FileMetaArg argument names, linked into the caller's list by Link.
typedef struct {
  UINT32 Signature;  // SHELL_FILE_ARG_SIGNATURE
  LIST_ENTRY Link;
  EFI_STATUS Status;  // of opening the file: EFI_NOT_FOUND for a name that matches none
  EFI_FILE_PROTOCOL *Parent;  // the directory that holds it, open
  UINT64 OpenMode;            // what Handle was opened with
  CHAR16 *ParentName;         // "FS0:\dir\"
  EFI_DEVICE_PATH_PROTOCOL *ParentDevicePath;
  CHAR16 *FullName;  // "FS0:\dir\name"
  CHAR16 *FileName;  // "name"
  EFI_FILE_PROTOCOL *Handle;
  EFI_FILE_INFO *Info;
} SHELL_FILE_ARG;

#define SHELL_FILE_ARG_SIGNATURE 0x66617267  // "graf"

static_assert(offsetof(SHELL_FILE_ARG, OpenMode) == EFI_BY_WIDTH(24, 40) && sizeof(SHELL_FILE_ARG) == EFI_BY_WIDTH(56, 96),
              "SHELL_FILE_ARG layout");

// Expands the wildcards of Arg and appends one SHELL_FILE_ARG per file to ListHead.
typedef EFI_STATUS(EFIAPI *SHELLENV_FILE_META_ARG)(IN CHAR16 *Arg, IN OUT LIST_ENTRY *ListHead);
// Closes and frees every SHELL_FILE_ARG of the list, which is left empty.
typedef EFI_STATUS(EFIAPI *SHELLENV_FREE_FILE_LIST)(IN OUT LIST_ENTRY *ListHead);
typedef BOOLEAN(EFIAPI *SHELLENV_BATCH_IS_ACTIVE)(VOID);
// The name of a protocol; GenId asks for one to be made up when there is none.
typedef CHAR16 *(EFIAPI *SHELLENV_GET_PROT)(IN EFI_GUID *Protocol, IN BOOLEAN GenId);
// A member neither the kit nor the host serves; its true signature does not matter to the ABI of the table.
typedef EFI_STATUS(EFIAPI *SHELLENV_SERVICE)();

typedef struct {
  SHELLENV_EXECUTE Execute;
  SHELLENV_GET_ENV GetEnv;
  SHELLENV_GET_MAP GetMap;
  SHELLENV_SERVICE AddCmd;
  SHELLENV_SERVICE AddProt;
  SHELLENV_GET_PROT GetProt;
  SHELLENV_CUR_DIR CurDir;
  SHELLENV_FILE_META_ARG FileMetaArg;
  SHELLENV_FREE_FILE_LIST FreeFileList;
  SHELLENV_SERVICE NewShell;
  SHELLENV_BATCH_IS_ACTIVE BatchIsActive;
  SHELLENV_SERVICE FreeResources;
  EFI_GUID SESGuid;
  UINT32 MajorVersion;
  UINT32 MinorVersion;
} EFI_SHELL_ENVIRONMENT2;

static_assert(offsetof(EFI_SHELL_ENVIRONMENT2, SESGuid) == EFI_BY_WIDTH(48, 96), "SESGuid follows the twelve services");
static_assert(sizeof(EFI_SHELL_ENVIRONMENT2) == EFI_BY_WIDTH(72, 120), "EFI_SHELL_ENVIRONMENT2 layout");

inline EFI_GUID gEfiShellEnvironment2Guid = SHELL_ENVIRONMENT_PROTOCOL_GUID;
inline EFI_GUID gEfiShellEnvironment2ExtGuid = EFI_SE_EXT_SIGNATURE_GUID;

#endif
