// EFI_SHELL_PROTOCOL of the UEFI Shell 2.0. The kit calls Execute only; every
// other member keeps its slot so that the table has the published layout.
#ifndef KIT_PROTOCOL_SHELL_H_
#define KIT_PROTOCOL_SHELL_H_

#include <Uefi/UefiTables.h>

#define EFI_SHELL_PROTOCOL_GUID \
  {0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}}

// An opaque handle: callers pass it back to the shell and do not look behind it.
typedef VOID *SHELL_FILE_HANDLE;

// ParentImageHandle is the address of a handle, not the handle itself. Two results come back: the
// return value tells whether the shell could run the command line, and StatusCode receives what
// the command itself ended with, so a caller that cares about the command has to look at both.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_EXECUTE)(IN EFI_HANDLE *ParentImageHandle, IN CHAR16 *CommandLine OPTIONAL,
                                              IN CHAR16 **Environment OPTIONAL,
                                              OUT EFI_STATUS *StatusCode OPTIONAL);
// A member the kit never calls; its true signature does not matter to the ABI of the table.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SERVICE)();

// The shell owns this table and the kit reaches its members by offset. Removing, adding or
// reordering one shifts everything after it, even though the unused members share one placeholder
// type.
typedef struct {
  EFI_SHELL_EXECUTE Execute;
  EFI_SHELL_SERVICE GetEnv;
  EFI_SHELL_SERVICE SetEnv;
  EFI_SHELL_SERVICE GetAlias;
  EFI_SHELL_SERVICE SetAlias;
  EFI_SHELL_SERVICE GetHelpText;
  EFI_SHELL_SERVICE GetDevicePathFromMap;
  EFI_SHELL_SERVICE GetMapFromDevicePath;
  EFI_SHELL_SERVICE GetDevicePathFromFilePath;
  EFI_SHELL_SERVICE GetFilePathFromDevicePath;
  EFI_SHELL_SERVICE SetMap;
  EFI_SHELL_SERVICE GetCurDir;
  EFI_SHELL_SERVICE SetCurDir;
  EFI_SHELL_SERVICE OpenFileList;
  EFI_SHELL_SERVICE FreeFileList;
  EFI_SHELL_SERVICE RemoveDupInFileList;
  EFI_SHELL_SERVICE BatchIsActive;
  EFI_SHELL_SERVICE IsRootShell;
  EFI_SHELL_SERVICE EnablePageBreak;
  EFI_SHELL_SERVICE DisablePageBreak;
  EFI_SHELL_SERVICE GetPageBreak;
  EFI_SHELL_SERVICE GetDeviceName;
  EFI_SHELL_SERVICE GetFileInfo;
  EFI_SHELL_SERVICE SetFileInfo;
  EFI_SHELL_SERVICE OpenFileByName;
  EFI_SHELL_SERVICE CloseFile;
  EFI_SHELL_SERVICE CreateFile;
  EFI_SHELL_SERVICE ReadFile;
  EFI_SHELL_SERVICE WriteFile;
  EFI_SHELL_SERVICE DeleteFile;
  EFI_SHELL_SERVICE DeleteFileByName;
  EFI_SHELL_SERVICE GetFilePosition;
  EFI_SHELL_SERVICE SetFilePosition;
  EFI_SHELL_SERVICE FlushFile;
  EFI_SHELL_SERVICE FindFiles;
  EFI_SHELL_SERVICE FindFilesInDir;
  EFI_SHELL_SERVICE GetFileSize;
  EFI_SHELL_SERVICE OpenRoot;
  EFI_SHELL_SERVICE OpenRootByHandle;
  // An event rather than a function, but still one pointer wide. It follows 39 function pointers,
  // hence offset 39 * 4 = 156 on IA32 and 39 * 8 = 312 on X64.
  EFI_EVENT ExecutionBreak;
  // The two version numbers stay 32 bits wide on both targets: they fill two pointer slots on IA32
  // (160 to 168) but share a single one on X64 (320 to 328).
  UINT32 MajorVersion;
  UINT32 MinorVersion;
  EFI_SHELL_SERVICE RegisterGuidName;
  EFI_SHELL_SERVICE GetGuidName;
  EFI_SHELL_SERVICE GetGuidFromName;
  EFI_SHELL_SERVICE GetEnvEx;
} EFI_SHELL_PROTOCOL;

static_assert(offsetof(EFI_SHELL_PROTOCOL, Execute) == 0, "Execute slot (measured)");
static_assert(offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak) == EFI_BY_WIDTH(156, 312), "ExecutionBreak slot");
static_assert(offsetof(EFI_SHELL_PROTOCOL, MajorVersion) == EFI_BY_WIDTH(160, 320), "MajorVersion slot");
static_assert(offsetof(EFI_SHELL_PROTOCOL, RegisterGuidName) == EFI_BY_WIDTH(168, 328), "RegisterGuidName slot");
// On IA32 all 46 members take 4 bytes, which gives 184. On X64 the 44 pointer-wide members take
// 352 bytes and the two UINT32 versions 8 more, which gives 360.
static_assert(sizeof(EFI_SHELL_PROTOCOL) == EFI_BY_WIDTH(184, 360), "EFI_SHELL_PROTOCOL has 46 members");

inline EFI_GUID gEfiShellProtocolGuid = EFI_SHELL_PROTOCOL_GUID;

#endif
