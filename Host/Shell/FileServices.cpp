// The shell members on files by name and by handle. A SHELL_FILE_HANDLE is
// an EFI_FILE_PROTOCOL: a file of the volume or one of the shell's streams;
// anything else is refused, never followed. Names are shell paths, inside
// the volume only; what the caller frees comes from the pool.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellMembers.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"

#include <Guid/FileInfo.h>

#include <vector>

namespace host::shell {
namespace {

Shell& shell() { return activeShell(); }

EFI_STATUS traced(const char* member, std::string arguments, EFI_STATUS status, std::string detail = {}) {
  shell().firmware().trace().record(concat({"Shell.", member}), std::move(arguments), status, std::move(detail));
  return status;
}

std::string handleArgument(SHELL_FILE_HANDLE handle) { return "FileHandle=" + pointer(handle); }

EFI_STATUS EFIAPI openFileByName(const CHAR16* fileName, SHELL_FILE_HANDLE* fileHandle, UINT64 openMode) {
  const std::string arguments = "FileName=" + imageStringText(fileName) + ", FileHandle=" + pointer(fileHandle) +
                                ", OpenMode=" + hex(openMode);
  constexpr UINT64 kRead = EFI_FILE_MODE_READ;
  constexpr UINT64 kReadWrite = kRead | EFI_FILE_MODE_WRITE;
  constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;
  const auto name = readImageString(fileName);
  if (!name || !fileHandle || (openMode != kRead && openMode != kReadWrite && openMode != kCreate)) {
    return traced("OpenFileByName", arguments, EFI_INVALID_PARAMETER);
  }
  const auto opened = openShellFile(shell(), *name, volume::OpenRequest{.write = openMode != kRead,
                                                                       .create = openMode == kCreate,
                                                                       .directory = false,
                                                                       .readOnly = false});
  if (!opened) return traced("OpenFileByName", arguments, opened.error());
  *fileHandle = *opened;
  return traced("OpenFileByName", arguments, EFI_SUCCESS, "*FileHandle=" + pointer(*opened));
}

EFI_STATUS EFIAPI createFile(const CHAR16* fileName, UINT64 fileAttribs, SHELL_FILE_HANDLE* fileHandle) {
  const std::string arguments = "FileName=" + imageStringText(fileName) + ", FileAttribs=" + hex(fileAttribs) +
                                ", FileHandle=" + pointer(fileHandle);
  const auto name = readImageString(fileName);
  if (!name || !fileHandle || (fileAttribs & ~EFI_FILE_VALID_ATTR)) {
    return traced("CreateFile", arguments, EFI_INVALID_PARAMETER);
  }
  const auto opened = openShellFile(shell(), *name,
                                    volume::OpenRequest{.write = true,
                                                        .create = true,
                                                        .directory = (fileAttribs & EFI_FILE_DIRECTORY) != 0,
                                                        .readOnly = (fileAttribs & EFI_FILE_READ_ONLY) != 0});
  if (!opened) return traced("CreateFile", arguments, opened.error());
  *fileHandle = *opened;
  return traced("CreateFile", arguments, EFI_SUCCESS, "*FileHandle=" + pointer(*opened));
}

// The members that take a handle pass the call to the file's own protocol, which traces it too.
EFI_STATUS EFIAPI readFile(SHELL_FILE_HANDLE handle, UINTN* readSize, VOID* buffer) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("ReadFile", handleArgument(handle), file ? file->Read(file, readSize, buffer) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI writeFile(SHELL_FILE_HANDLE handle, UINTN* bufferSize, VOID* buffer) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("WriteFile", handleArgument(handle),
                file ? file->Write(file, bufferSize, buffer) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI closeFile(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("CloseFile", handleArgument(handle), file ? file->Close(file) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI deleteFile(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("DeleteFile", handleArgument(handle), file ? file->Delete(file) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI deleteFileByName(const CHAR16* fileName) {
  const std::string arguments = "FileName=" + imageStringText(fileName);
  const auto name = readImageString(fileName);
  if (!name) return traced("DeleteFileByName", arguments, EFI_INVALID_PARAMETER);
  const auto opened = openShellFile(shell(), *name, volume::OpenRequest{.write = true, .create = false,
                                                                       .directory = false, .readOnly = false});
  if (!opened) return traced("DeleteFileByName", arguments, opened.error());
  return traced("DeleteFileByName", arguments, (*opened)->Delete(*opened));
}

EFI_STATUS EFIAPI getFilePosition(SHELL_FILE_HANDLE handle, UINT64* position) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("GetFilePosition", handleArgument(handle),
                file ? file->GetPosition(file, position) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI setFilePosition(SHELL_FILE_HANDLE handle, UINT64 position) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("SetFilePosition", handleArgument(handle) + ", Position=" + hex(position),
                file ? file->SetPosition(file, position) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI flushFile(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced("FlushFile", handleArgument(handle), file ? file->Flush(file) : EFI_INVALID_PARAMETER);
}

EFI_FILE_INFO* EFIAPI getFileInfo(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const auto info = file ? fileInfo(file) : std::unexpected(EFI_INVALID_PARAMETER);
  EFI_FILE_INFO* copy = info ? static_cast<EFI_FILE_INFO*>(poolBytes(shell().firmware().pool(), *info)) : nullptr;
  traced("GetFileInfo", handleArgument(handle), info ? (copy ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES) : info.error(),
         "= " + pointer(copy));
  return copy;
}

EFI_STATUS EFIAPI setFileInfo(SHELL_FILE_HANDLE handle, const EFI_FILE_INFO* info) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const std::string arguments = handleArgument(handle) + ", FileInfo=" + pointer(info);
  if (!file || !info) return traced("SetFileInfo", arguments, EFI_INVALID_PARAMETER);
  return traced("SetFileInfo", arguments,
                file->SetInfo(file, &gEfiFileInfoGuid, static_cast<UINTN>(info->Size), const_cast<EFI_FILE_INFO*>(info)));
}

EFI_STATUS EFIAPI getFileSize(SHELL_FILE_HANDLE handle, UINT64* size) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const std::string arguments = handleArgument(handle) + ", Size=" + pointer(size);
  if (!file || !size) return traced("GetFileSize", arguments, EFI_INVALID_PARAMETER);
  const auto info = fileInfo(file);
  if (!info) return traced("GetFileSize", arguments, info.error());
  *size = reinterpret_cast<const EFI_FILE_INFO*>(info->data())->FileSize;
  return traced("GetFileSize", arguments, EFI_SUCCESS, "*Size=" + std::to_string(*size));
}

EFI_STATUS EFIAPI openRoot(EFI_DEVICE_PATH_PROTOCOL* devicePath, SHELL_FILE_HANDLE* fileHandle) {
  const std::string arguments = "DevicePath=" + pointer(devicePath) + ", FileHandle=" + pointer(fileHandle);
  if (!devicePath || !fileHandle) return traced("OpenRoot", arguments, EFI_INVALID_PARAMETER);
  if (!isVolumeDevicePath(shell(), devicePath)) return traced("OpenRoot", arguments, EFI_NOT_FOUND);
  const auto opened = openShellFile(shell(), u"\\", {});
  if (!opened) return traced("OpenRoot", arguments, opened.error());
  *fileHandle = *opened;
  return traced("OpenRoot", arguments, EFI_SUCCESS, "*FileHandle=" + pointer(*opened));
}

EFI_STATUS EFIAPI openRootByHandle(EFI_HANDLE deviceHandle, SHELL_FILE_HANDLE* fileHandle) {
  const std::string arguments = "DeviceHandle=" + pointer(deviceHandle) + ", FileHandle=" + pointer(fileHandle);
  if (!deviceHandle || !fileHandle) return traced("OpenRootByHandle", arguments, EFI_INVALID_PARAMETER);
  if (deviceHandle != shell().firmware().volume()->handle()) return traced("OpenRootByHandle", arguments, EFI_NOT_FOUND);
  const auto opened = openShellFile(shell(), u"\\", {});
  if (!opened) return traced("OpenRootByHandle", arguments, opened.error());
  *fileHandle = *opened;
  return traced("OpenRootByHandle", arguments, EFI_SUCCESS, "*FileHandle=" + pointer(*opened));
}

}  // namespace

void bindFileMembers(EFI_SHELL_PROTOCOL& protocol) {
  protocol.OpenFileByName = openFileByName;
  protocol.CreateFile = createFile;
  protocol.ReadFile = readFile;
  protocol.WriteFile = writeFile;
  protocol.CloseFile = closeFile;
  protocol.DeleteFile = deleteFile;
  protocol.DeleteFileByName = deleteFileByName;
  protocol.GetFilePosition = getFilePosition;
  protocol.SetFilePosition = setFilePosition;
  protocol.FlushFile = flushFile;
  protocol.GetFileInfo = getFileInfo;
  protocol.SetFileInfo = setFileInfo;
  protocol.GetFileSize = getFileSize;
  protocol.OpenRoot = openRoot;
  protocol.OpenRootByHandle = openRootByHandle;
}

}  // namespace host::shell
