// The EFIAPI shell members, each group in a file of its own; ShellServices.h
// lists them in the rows of EFI_SHELL_PROTOCOL and EFI_SHELL_ENVIRONMENT2.
#ifndef HOST_SHELL_SHELL_MEMBERS_H_
#define HOST_SHELL_SHELL_MEMBERS_H_

#include "Shell/Records.h"

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/Shell.h>

namespace host::shell {

// Execute of the Shell protocol and of the 1.x environment, one for each
// instance, since Execute has no This (ShellServices.cpp).
template <ShellInstance kInstance>
EFI_STATUS EFIAPI shellExecute(EFI_HANDLE* parent, CHAR16* commandLine, CHAR16** environment, EFI_STATUS* statusCode);
template <ShellInstance kInstance>
EFI_STATUS EFIAPI environmentExecute(EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput);

// The environment, aliases, the current directory, page break, BatchIsActive,
// IsRootShell, GetHelpText, GetDeviceName and GUID names; and the EFI Shell 1.x
// GetEnv, CurDir, BatchIsActive and GetProt (EnvironmentServices.cpp).
const CHAR16* EFIAPI getEnv(const CHAR16* name);
const CHAR16* EFIAPI getEnvEx(const CHAR16* name, UINT32* attributes);
EFI_STATUS EFIAPI setEnv(const CHAR16* name, const CHAR16* value, BOOLEAN isVolatile);
const CHAR16* EFIAPI getAlias(const CHAR16* alias, BOOLEAN* isVolatile);
EFI_STATUS EFIAPI setAlias(const CHAR16* command, const CHAR16* alias, BOOLEAN replace, BOOLEAN isVolatile);
const CHAR16* EFIAPI getCurDir(const CHAR16* fileSystemMapping);
EFI_STATUS EFIAPI setCurDir(const CHAR16* fileSystem, const CHAR16* directory);
BOOLEAN EFIAPI batchIsActive();
BOOLEAN EFIAPI isRootShell();
VOID EFIAPI enablePageBreak();
VOID EFIAPI disablePageBreak();
BOOLEAN EFIAPI getPageBreak();
EFI_STATUS EFIAPI getHelpText(const CHAR16* command, const CHAR16* sections, CHAR16** helpTextOut);
EFI_STATUS EFIAPI getDeviceName(EFI_HANDLE deviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS flags, CHAR8* language,
                                CHAR16** bestDeviceName);
EFI_STATUS EFIAPI registerGuidName(const EFI_GUID* guid, const CHAR16* guidName);
EFI_STATUS EFIAPI getGuidName(const EFI_GUID* guid, const CHAR16** guidName);
EFI_STATUS EFIAPI getGuidFromName(const CHAR16* guidName, EFI_GUID* guid);
VOID* EFIAPI getEnv1x(CHAR16* name);
CHAR16* EFIAPI curDir1x(CHAR16* deviceName);
BOOLEAN EFIAPI batchIsActive1x();
CHAR16* EFIAPI getProt1x(EFI_GUID* protocol, BOOLEAN genId);

// The EFI Shell 1.x FileMetaArg and FreeFileList (FileArgServices.cpp).
EFI_STATUS EFIAPI fileMetaArg1x(CHAR16* arg, LIST_ENTRY* listHead);
EFI_STATUS EFIAPI freeFileList1x(LIST_ENTRY* listHead);

// FindFiles, FindFilesInDir, OpenFileList, FreeFileList, RemoveDupInFileList (FileListServices.cpp).
EFI_STATUS EFIAPI findFiles(const CHAR16* filePattern, EFI_SHELL_FILE_INFO** fileList);
EFI_STATUS EFIAPI findFilesInDir(SHELL_FILE_HANDLE directory, EFI_SHELL_FILE_INFO** fileList);
EFI_STATUS EFIAPI openFileList(CHAR16* path, UINT64 openMode, EFI_SHELL_FILE_INFO** fileList);
EFI_STATUS EFIAPI freeFileList(EFI_SHELL_FILE_INFO** fileList);
EFI_STATUS EFIAPI removeDupInFileList(EFI_SHELL_FILE_INFO** fileList);

// Files by name and by handle: open, create, read, write, position, details,
// delete, roots (FileServices.cpp).
EFI_STATUS EFIAPI openFileByName(const CHAR16* fileName, SHELL_FILE_HANDLE* fileHandle, UINT64 openMode);
EFI_STATUS EFIAPI createFile(const CHAR16* fileName, UINT64 fileAttribs, SHELL_FILE_HANDLE* fileHandle);
EFI_STATUS EFIAPI readFile(SHELL_FILE_HANDLE handle, UINTN* readSize, VOID* buffer);
EFI_STATUS EFIAPI writeFile(SHELL_FILE_HANDLE handle, UINTN* bufferSize, VOID* buffer);
EFI_STATUS EFIAPI closeFile(SHELL_FILE_HANDLE handle);
EFI_STATUS EFIAPI deleteFile(SHELL_FILE_HANDLE handle);
EFI_STATUS EFIAPI deleteFileByName(const CHAR16* fileName);
EFI_STATUS EFIAPI getFilePosition(SHELL_FILE_HANDLE handle, UINT64* position);
EFI_STATUS EFIAPI setFilePosition(SHELL_FILE_HANDLE handle, UINT64 position);
EFI_STATUS EFIAPI flushFile(SHELL_FILE_HANDLE handle);
EFI_FILE_INFO* EFIAPI getFileInfo(SHELL_FILE_HANDLE handle);
EFI_STATUS EFIAPI setFileInfo(SHELL_FILE_HANDLE handle, const EFI_FILE_INFO* info);
EFI_STATUS EFIAPI getFileSize(SHELL_FILE_HANDLE handle, UINT64* size);
EFI_STATUS EFIAPI openRoot(EFI_DEVICE_PATH_PROTOCOL* devicePath, SHELL_FILE_HANDLE* fileHandle);
EFI_STATUS EFIAPI openRootByHandle(EFI_HANDLE deviceHandle, SHELL_FILE_HANDLE* fileHandle);

// Mappings, device paths and file paths; and the EFI Shell 1.x GetMap (MappingServices.cpp).
const EFI_DEVICE_PATH_PROTOCOL* EFIAPI getDevicePathFromMap(const CHAR16* mapping);
const CHAR16* EFIAPI getMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL** devicePath);
EFI_DEVICE_PATH_PROTOCOL* EFIAPI getDevicePathFromFilePath(const CHAR16* path);
CHAR16* EFIAPI getFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);
VOID* EFIAPI getMap1x(CHAR16* name);

}  // namespace host::shell

#endif
