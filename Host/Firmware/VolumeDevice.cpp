/*
 * Publishes a volume on a UEFI handle and tracks its open files by protocol address: adopt adds an
 * entry, fileOf looks it up and release destroys it with its file.
 */
#include "Firmware/VolumeDevice.h"

namespace host::fw {
namespace {

constexpr std::uint64_t kSectorSize = 512;

std::uint64_t sectorsOf(const volume::VolumeFiles& files) {
  // A volume whose space is not known counts as 0 sectors.
  const auto space = files.space();
  return space ? space->size / kSectorSize : 0;
}

}  // namespace

// devicePath_ is computed from files_, so files_ must stay declared first.
VolumeDevice::VolumeDevice(HandleDatabase& handles, volume::VolumeFiles files)
    : files_(std::move(files)), devicePath_(DevicePath::volume(sectorsOf(files_))) {
  bindFileSystem(fileSystem_);
  handles.install(&handle_, &gEfiDevicePathProtocolGuid, devicePath_.protocol());
  handles.install(&handle_, &gEfiSimpleFileSystemProtocolGuid, &fileSystem_);
}

EFI_FILE_PROTOCOL* VolumeDevice::adopt(volume::File file) {
  // Allocated on its own, so the address given out holds while open_ grows.
  auto open = std::make_unique<OpenFile>(OpenFile{{}, std::move(file)});
  bindFile(open->protocol);
  EFI_FILE_PROTOCOL* protocol = &open->protocol;
  open_.emplace(protocol, std::move(open));
  return protocol;
}

volume::File* VolumeDevice::fileOf(const EFI_FILE_PROTOCOL* protocol) {
  // Looked up, never dereferenced: image code may pass anything.
  const auto found = open_.find(protocol);
  return found == open_.end() ? nullptr : &found->second->file;
}

void VolumeDevice::release(const EFI_FILE_PROTOCOL* protocol) { open_.erase(protocol); }

}  // namespace host::fw
