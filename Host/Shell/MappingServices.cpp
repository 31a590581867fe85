// The shell members between mappings, device paths and file paths: FS0: is
// the volume's device path, and a file on it is that path followed by a
// file-path node. Device paths the caller frees come from the pool; the
// mapping's own device path and name stay the shell's.
#include "Active.h"
#include "Firmware/DevicePath.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellServices.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"

namespace host::shell {

namespace {

// Has static storage, so getMapFromDevicePath can return it without allocating, and the caller
// must not free it.
constexpr CHAR16 kMapping[] = u"FS0:";

Shell& shell() { return activeShell(); }

// Points into the bytes of the volume's own device path. Nothing is copied, so the result must be
// neither freed nor changed.
const EFI_DEVICE_PATH_PROTOCOL* volumePath() {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(shell().firmware().volume()->devicePath().bytes().data());
}

}  // namespace

const EFI_DEVICE_PATH_PROTOCOL* EFIAPI getDevicePathFromMap(const CHAR16* mapping) {
  const ShellCall<"GetDevicePathFromMap"> call(mapping);
  const auto name = readImageString(mapping);
  const EFI_DEVICE_PATH_PROTOCOL* path = name && namesVolume(*name) ? volumePath() : nullptr;
  path ? call.returns(EFI_SUCCESS, path) : call.returns(EFI_NOT_FOUND);
  return path;
}

const CHAR16* EFIAPI getMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL** devicePath) {
  const ShellCall<"GetMapFromDevicePath"> call(devicePath);
  if (!devicePath || !isVolumeDevicePath(shell(), *devicePath)) {
    call.returns(devicePath ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER);
    return nullptr;
  }
  // Moved past the nodes the mapping stands for, to what follows on the volume.
  constexpr std::size_t kEndNode = sizeof(EFI_DEVICE_PATH_PROTOCOL);
  const std::size_t deviceBytes = shell().firmware().volume()->devicePath().bytes().size() - kEndNode;
  *devicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<UINT8*>(*devicePath) + deviceBytes);
  call.returns(EFI_SUCCESS, kMapping, *devicePath);
  return kMapping;
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI getDevicePathFromFilePath(const CHAR16* path) {
  const ShellCall<"GetDevicePathFromFilePath"> call(path);
  const auto name = readImageString(path);
  const auto components = name ? volumeComponents(shell().environment().currentDirectory(), *name) : std::nullopt;
  EFI_DEVICE_PATH_PROTOCOL* copy = nullptr;
  if (components) {
    const auto full =
        shell().firmware().volume()->devicePath().then(fw::DevicePath::file(volume::pathText(*components)));
    copy = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(poolBytes(shell().firmware().pool(), full.bytes()));
  }
  copy ? call.returns(EFI_SUCCESS, copy) : call.returns(components ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND);
  return copy;
}

CHAR16* EFIAPI getFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const ShellCall<"GetFilePathFromDevicePath"> call(path);
  const auto split =
      path && isVolumeDevicePath(shell(), path) ? fw::splitFilePath(path) : std::unexpected(std::string("not on FS0:"));
  CHAR16* copy = split ? poolString(shell().firmware().pool(), std::u16string(kVolumeName) + split->file) : nullptr;
  copy ? call.returns(EFI_SUCCESS, copy) : call.returns(split ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND);
  return copy;
}

VOID* EFIAPI getMap1x(CHAR16* name) {
  const EnvironmentCall<"GetMap"> call(name);
  const auto wanted = readImageString(name);
  const EFI_DEVICE_PATH_PROTOCOL* path = wanted && namesVolume(*wanted) ? volumePath() : nullptr;
  path ? call.returns(EFI_SUCCESS, path) : call.returns(EFI_NOT_FOUND);
  return const_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
}

}  // namespace host::shell
