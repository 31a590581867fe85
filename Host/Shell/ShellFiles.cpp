#include "Shell/ShellFiles.h"

#include "Firmware/DevicePath.h"
#include "Firmware/Firmware.h"
#include "Shell/Shell.h"
#include "Shell/ShellPath.h"

#include <Guid/FileInfo.h>

#include <algorithm>
#include <cstring>

namespace host::shell {

std::expected<EFI_FILE_PROTOCOL*, EFI_STATUS> openShellFile(Shell& shell, std::u16string_view name,
                                                            const volume::OpenRequest& request) {
  const auto components = volumeComponents(shell.environment().currentDirectory(), name);
  if (!components) return std::unexpected(EFI_NOT_FOUND);
  fw::VolumeDevice& device = *shell.firmware().volume();
  auto file = device.files().open(volume::pathText(*components), request);
  if (!file) return std::unexpected(file.error());
  return device.adopt(std::move(*file));
}

EFI_FILE_PROTOCOL* shellFile(Shell& shell, SHELL_FILE_HANDLE handle) {
  auto* file = static_cast<EFI_FILE_PROTOCOL*>(handle);
  if (shell.firmware().volume()->fileOf(file) || shell.streams().find(file)) return file;
  return nullptr;
}

std::expected<std::vector<std::byte>, EFI_STATUS> fileInfo(EFI_FILE_PROTOCOL* file) {
  UINTN size = 0;
  EFI_STATUS status = file->GetInfo(file, &gEfiFileInfoGuid, &size, nullptr);
  // The first call passes no buffer, so a too-small answer is the expected one and sets the size.
  // Success here leaves nothing to read; it becomes a device error so that a failure doesn't carry
  // EFI_SUCCESS.
  if (status != EFI_BUFFER_TOO_SMALL) return std::unexpected(status == EFI_SUCCESS ? EFI_DEVICE_ERROR : status);
  std::vector<std::byte> info(size);
  status = file->GetInfo(file, &gEfiFileInfoGuid, &size, info.data());
  if (status != EFI_SUCCESS) return std::unexpected(status);
  return info;
}

bool isVolumeDevicePath(Shell& shell, const EFI_DEVICE_PATH_PROTOCOL* path) {
  const auto nodes = fw::readDevicePath(path);
  if (!nodes) return false;
  std::size_t deviceBytes = 0;
  for (const auto& node : *nodes) {
    if (node.type == MEDIA_DEVICE_PATH && node.subType == MEDIA_FILEPATH_DP) break;
    deviceBytes += sizeof(EFI_DEVICE_PATH_PROTOCOL) + node.data.size();
  }
  const auto volume = shell.firmware().volume()->devicePath().bytes();
  // The added header counts the end node of the volume's own path. Lengths are compared first,
  // which keeps memcmp within the volume's bytes.
  return deviceBytes + sizeof(EFI_DEVICE_PATH_PROTOCOL) == volume.size() &&
         std::memcmp(path, volume.data(), deviceBytes) == 0;
}

std::u16string fullName(const volume::VolumePath& path) {
  return std::u16string(kVolumeName) + u"\\" + joinComponents(path);
}

}  // namespace host::shell
