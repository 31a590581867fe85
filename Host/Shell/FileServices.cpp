// The shell members on files by name and by handle. A SHELL_FILE_HANDLE is
// an EFI_FILE_PROTOCOL: a file of the volume or one of the shell's streams;
// anything else is refused, never followed. Names are shell paths, inside
// the volume only; what the caller frees comes from the pool.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellServices.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"

#include <Guid/FileInfo.h>

#include <vector>

namespace host::shell {

namespace {

// Looked up on each call, since the protocol's members receive no context of their own.
Shell& shell() { return activeShell(); }

// A file opened for the caller: its handle handed back, or why not.
template <class Call>
EFI_STATUS handOut(const Call& call, const std::expected<EFI_FILE_PROTOCOL*, EFI_STATUS>& opened,
                   SHELL_FILE_HANDLE* fileHandle) {
  if (!opened) return call.returns(opened.error());
  *fileHandle = *opened;
  return call.returns(EFI_SUCCESS, *opened);
}

}  // namespace

EFI_STATUS EFIAPI openFileByName(const CHAR16* fileName, SHELL_FILE_HANDLE* fileHandle, UINT64 openMode) {
  const ShellCall<"OpenFileByName"> call(fileName, fileHandle, openMode);
  constexpr UINT64 kRead = EFI_FILE_MODE_READ;
  constexpr UINT64 kReadWrite = kRead | EFI_FILE_MODE_WRITE;
  constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;
  const auto name = readImageString(fileName);
  if (!name || !fileHandle || (openMode != kRead && openMode != kReadWrite && openMode != kCreate)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  const auto opened = openShellFile(
      shell(), *name,
      volume::OpenRequest{
          .write = openMode != kRead, .create = openMode == kCreate, .directory = false, .readOnly = false});
  return handOut(call, opened, fileHandle);
}

EFI_STATUS EFIAPI createFile(const CHAR16* fileName, UINT64 fileAttribs, SHELL_FILE_HANDLE* fileHandle) {
  const ShellCall<"CreateFile"> call(fileName, fileAttribs, fileHandle);
  const auto name = readImageString(fileName);
  if (!name || !fileHandle || (fileAttribs & ~EFI_FILE_VALID_ATTR)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  const auto opened = openShellFile(shell(), *name,
                                    volume::OpenRequest{.write = true,
                                                        .create = true,
                                                        .directory = (fileAttribs & EFI_FILE_DIRECTORY) != 0,
                                                        .readOnly = (fileAttribs & EFI_FILE_READ_ONLY) != 0,
                                                        .kept = fileAttribs & volume::kKeptAttributes});
  return handOut(call, opened, fileHandle);
}

EFI_STATUS EFIAPI readFile(SHELL_FILE_HANDLE handle, UINTN* readSize, VOID* buffer) {
  const ShellCall<"ReadFile"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->Read(file, readSize, buffer) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI writeFile(SHELL_FILE_HANDLE handle, UINTN* bufferSize, VOID* buffer) {
  const ShellCall<"WriteFile"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->Write(file, bufferSize, buffer) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI closeFile(SHELL_FILE_HANDLE handle) {
  const ShellCall<"CloseFile"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->Close(file) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI deleteFile(SHELL_FILE_HANDLE handle) {
  const ShellCall<"DeleteFile"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->Delete(file) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI deleteFileByName(const CHAR16* fileName) {
  const ShellCall<"DeleteFileByName"> call(fileName);
  const auto name = readImageString(fileName);
  if (!name) return call.returns(EFI_INVALID_PARAMETER);
  const auto opened = openShellFile(
      shell(), *name, volume::OpenRequest{.write = true, .create = false, .directory = false, .readOnly = false});
  if (!opened) return call.returns(opened.error());
  return call.returns((*opened)->Delete(*opened));
}

EFI_STATUS EFIAPI getFilePosition(SHELL_FILE_HANDLE handle, UINT64* position) {
  const ShellCall<"GetFilePosition"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->GetPosition(file, position) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI setFilePosition(SHELL_FILE_HANDLE handle, UINT64 position) {
  const ShellCall<"SetFilePosition"> call(handle, position);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->SetPosition(file, position) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI flushFile(SHELL_FILE_HANDLE handle) {
  const ShellCall<"FlushFile"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return call.returns(file ? file->Flush(file) : EFI_INVALID_PARAMETER);
}

EFI_FILE_INFO* EFIAPI getFileInfo(SHELL_FILE_HANDLE handle) {
  const ShellCall<"GetFileInfo"> call(handle);
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const auto info = file ? fileInfo(file) : std::unexpected(EFI_INVALID_PARAMETER);
  EFI_FILE_INFO* copy = info ? static_cast<EFI_FILE_INFO*>(poolBytes(shell().firmware().pool(), *info)) : nullptr;
  copy ? call.returns(EFI_SUCCESS, copy) : call.returns(info ? EFI_OUT_OF_RESOURCES : info.error());
  return copy;
}

EFI_STATUS EFIAPI setFileInfo(SHELL_FILE_HANDLE handle, const EFI_FILE_INFO* info) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const ShellCall<"SetFileInfo"> call(handle, info);
  if (!file || !info) return call.returns(EFI_INVALID_PARAMETER);
  return call.returns(
      file->SetInfo(file, &gEfiFileInfoGuid, static_cast<UINTN>(info->Size), const_cast<EFI_FILE_INFO*>(info)));
}

EFI_STATUS EFIAPI getFileSize(SHELL_FILE_HANDLE handle, UINT64* size) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const ShellCall<"GetFileSize"> call(handle, size);
  if (!file || !size) return call.returns(EFI_INVALID_PARAMETER);
  const auto info = fileInfo(file);
  if (!info) return call.returns(info.error());
  *size = reinterpret_cast<const EFI_FILE_INFO*>(info->data())->FileSize;
  return call.returns(EFI_SUCCESS, *size);
}

EFI_STATUS EFIAPI openRoot(EFI_DEVICE_PATH_PROTOCOL* devicePath, SHELL_FILE_HANDLE* fileHandle) {
  const ShellCall<"OpenRoot"> call(devicePath, fileHandle);
  if (!devicePath || !fileHandle) return call.returns(EFI_INVALID_PARAMETER);
  if (!isVolumeDevicePath(shell(), devicePath)) return call.returns(EFI_NOT_FOUND);
  return handOut(call, openShellFile(shell(), u"\\", {}), fileHandle);
}

EFI_STATUS EFIAPI openRootByHandle(EFI_HANDLE deviceHandle, SHELL_FILE_HANDLE* fileHandle) {
  const ShellCall<"OpenRootByHandle"> call(deviceHandle, fileHandle);
  if (!deviceHandle || !fileHandle) return call.returns(EFI_INVALID_PARAMETER);
  if (deviceHandle != shell().firmware().volume()->handle()) return call.returns(EFI_NOT_FOUND);
  return handOut(call, openShellFile(shell(), u"\\", {}), fileHandle);
}

}  // namespace host::shell
