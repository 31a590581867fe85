// The shell members on files by name and by handle. A SHELL_FILE_HANDLE is
// an EFI_FILE_PROTOCOL: a file of the volume or one of the shell's streams;
// anything else is refused, never followed. Names are shell paths, inside
// the volume only; what the caller frees comes from the pool.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Firmware/TracedCall.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellMembers.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"

#include <Guid/FileInfo.h>

#include <vector>

namespace host::shell {

using fw::guarded;
namespace {

using fw::traced;

Shell& shell() { return activeShell(); }

using fw::TraceService;
using fw::TraceValues;
namespace show = fw::show;

constexpr fw::TraceField kHandle{"FileHandle", show::pointer};
constexpr fw::TraceFields kOpened{{"*FileHandle", show::pointer}};
constexpr TraceService kOpenFileByName{
    "Shell.OpenFileByName", {{"FileName", show::string}, kHandle, {"OpenMode", show::hex}}, kOpened};
constexpr TraceService kCreateFile{
    "Shell.CreateFile", {{"FileName", show::string}, {"FileAttribs", show::hex}, kHandle}, kOpened};
constexpr TraceService kReadFile{"Shell.ReadFile", {kHandle}};
constexpr TraceService kWriteFile{"Shell.WriteFile", {kHandle}};
constexpr TraceService kCloseFile{"Shell.CloseFile", {kHandle}};
constexpr TraceService kDeleteFile{"Shell.DeleteFile", {kHandle}};
constexpr TraceService kDeleteFileByName{"Shell.DeleteFileByName", {{"FileName", show::string}}};
constexpr TraceService kGetFilePosition{"Shell.GetFilePosition", {kHandle}};
constexpr TraceService kSetFilePosition{"Shell.SetFilePosition", {kHandle, {"Position", show::hex}}};
constexpr TraceService kFlushFile{"Shell.FlushFile", {kHandle}};
constexpr TraceService kGetFileInfo{"Shell.GetFileInfo", {kHandle}, {{"", show::pointer}}};
constexpr TraceService kSetFileInfo{"Shell.SetFileInfo", {kHandle, {"FileInfo", show::pointer}}};
constexpr TraceService kGetFileSize{
    "Shell.GetFileSize", {kHandle, {"Size", show::pointer}}, {{"*Size", show::decimal}}};
constexpr TraceService kOpenRoot{"Shell.OpenRoot", {{"DevicePath", show::pointer}, kHandle}, kOpened};
constexpr TraceService kOpenRootByHandle{"Shell.OpenRootByHandle", {{"DeviceHandle", show::handle}, kHandle}, kOpened};


// A file opened for the caller: its handle handed back, or why not.
EFI_STATUS handOut(const TraceService& service, const TraceValues& arguments,
                   const std::expected<EFI_FILE_PROTOCOL*, EFI_STATUS>& opened, SHELL_FILE_HANDLE* fileHandle) {
  if (!opened) return traced(service, arguments, opened.error());
  *fileHandle = *opened;
  return traced(service, arguments, EFI_SUCCESS, {*opened});
}

}  // namespace

EFI_STATUS EFIAPI openFileByName(const CHAR16* fileName, SHELL_FILE_HANDLE* fileHandle, UINT64 openMode) {
  const TraceValues arguments{fileName, fileHandle, openMode};
  constexpr UINT64 kRead = EFI_FILE_MODE_READ;
  constexpr UINT64 kReadWrite = kRead | EFI_FILE_MODE_WRITE;
  constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;
  const auto name = readImageString(fileName);
  if (!name || !fileHandle || (openMode != kRead && openMode != kReadWrite && openMode != kCreate)) {
    return traced(kOpenFileByName, arguments, EFI_INVALID_PARAMETER);
  }
  const auto opened = openShellFile(shell(), *name, volume::OpenRequest{.write = openMode != kRead,
                                                                       .create = openMode == kCreate,
                                                                       .directory = false,
                                                                       .readOnly = false});
  return handOut(kOpenFileByName, arguments, opened, fileHandle);
}

EFI_STATUS EFIAPI createFile(const CHAR16* fileName, UINT64 fileAttribs, SHELL_FILE_HANDLE* fileHandle) {
  const TraceValues arguments{fileName, fileAttribs, fileHandle};
  const auto name = readImageString(fileName);
  if (!name || !fileHandle || (fileAttribs & ~EFI_FILE_VALID_ATTR)) {
    return traced(kCreateFile, arguments, EFI_INVALID_PARAMETER);
  }
  const auto opened = openShellFile(shell(), *name,
                                    volume::OpenRequest{.write = true,
                                                        .create = true,
                                                        .directory = (fileAttribs & EFI_FILE_DIRECTORY) != 0,
                                                        .readOnly = (fileAttribs & EFI_FILE_READ_ONLY) != 0});
  return handOut(kCreateFile, arguments, opened, fileHandle);
}

namespace {

// The members that take a handle pass the call to the file's own protocol, which traces it too.
}  // namespace

EFI_STATUS EFIAPI readFile(SHELL_FILE_HANDLE handle, UINTN* readSize, VOID* buffer) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kReadFile, {handle}, file ? file->Read(file, readSize, buffer) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI writeFile(SHELL_FILE_HANDLE handle, UINTN* bufferSize, VOID* buffer) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kWriteFile, {handle}, file ? file->Write(file, bufferSize, buffer) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI closeFile(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kCloseFile, {handle}, file ? file->Close(file) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI deleteFile(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kDeleteFile, {handle}, file ? file->Delete(file) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI deleteFileByName(const CHAR16* fileName) {
  const auto name = readImageString(fileName);
  if (!name) return traced(kDeleteFileByName, {fileName}, EFI_INVALID_PARAMETER);
  const auto opened = openShellFile(shell(), *name, volume::OpenRequest{.write = true, .create = false,
                                                                       .directory = false, .readOnly = false});
  if (!opened) return traced(kDeleteFileByName, {fileName}, opened.error());
  return traced(kDeleteFileByName, {fileName}, (*opened)->Delete(*opened));
}

EFI_STATUS EFIAPI getFilePosition(SHELL_FILE_HANDLE handle, UINT64* position) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kGetFilePosition, {handle}, file ? file->GetPosition(file, position) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI setFilePosition(SHELL_FILE_HANDLE handle, UINT64 position) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kSetFilePosition, {handle, position}, file ? file->SetPosition(file, position) : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI flushFile(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  return traced(kFlushFile, {handle}, file ? file->Flush(file) : EFI_INVALID_PARAMETER);
}

EFI_FILE_INFO* EFIAPI getFileInfo(SHELL_FILE_HANDLE handle) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const auto info = file ? fileInfo(file) : std::unexpected(EFI_INVALID_PARAMETER);
  EFI_FILE_INFO* copy = info ? static_cast<EFI_FILE_INFO*>(poolBytes(shell().firmware().pool(), *info)) : nullptr;
  traced(kGetFileInfo, {handle}, info ? (copy ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES) : info.error(),
         copy ? TraceValues{copy} : TraceValues{});
  return copy;
}

EFI_STATUS EFIAPI setFileInfo(SHELL_FILE_HANDLE handle, const EFI_FILE_INFO* info) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const TraceValues arguments{handle, info};
  if (!file || !info) return traced(kSetFileInfo, arguments, EFI_INVALID_PARAMETER);
  return traced(
      kSetFileInfo, arguments,
      file->SetInfo(file, &gEfiFileInfoGuid, static_cast<UINTN>(info->Size), const_cast<EFI_FILE_INFO*>(info)));
}

EFI_STATUS EFIAPI getFileSize(SHELL_FILE_HANDLE handle, UINT64* size) {
  EFI_FILE_PROTOCOL* file = shellFile(shell(), handle);
  const TraceValues arguments{handle, size};
  if (!file || !size) return traced(kGetFileSize, arguments, EFI_INVALID_PARAMETER);
  const auto info = fileInfo(file);
  if (!info) return traced(kGetFileSize, arguments, info.error());
  *size = reinterpret_cast<const EFI_FILE_INFO*>(info->data())->FileSize;
  return traced(kGetFileSize, arguments, EFI_SUCCESS, {*size});
}

EFI_STATUS EFIAPI openRoot(EFI_DEVICE_PATH_PROTOCOL* devicePath, SHELL_FILE_HANDLE* fileHandle) {
  const TraceValues arguments{devicePath, fileHandle};
  if (!devicePath || !fileHandle) return traced(kOpenRoot, arguments, EFI_INVALID_PARAMETER);
  if (!isVolumeDevicePath(shell(), devicePath)) return traced(kOpenRoot, arguments, EFI_NOT_FOUND);
  return handOut(kOpenRoot, arguments, openShellFile(shell(), u"\\", {}), fileHandle);
}

EFI_STATUS EFIAPI openRootByHandle(EFI_HANDLE deviceHandle, SHELL_FILE_HANDLE* fileHandle) {
  const TraceValues arguments{deviceHandle, fileHandle};
  if (!deviceHandle || !fileHandle) return traced(kOpenRootByHandle, arguments, EFI_INVALID_PARAMETER);
  if (deviceHandle != shell().firmware().volume()->handle()) return traced(kOpenRootByHandle, arguments, EFI_NOT_FOUND);
  return handOut(kOpenRootByHandle, arguments, openShellFile(shell(), u"\\", {}), fileHandle);
}


}  // namespace host::shell
