/*
 * Presents the volume's files as a disk with one FAT partition and keeps the files image code has
 * open. The constructor builds the image, wraps it in a disk and installs protocols on a handle
 * for each; several are pointers into this object. Open files sit in a table keyed by protocol
 * address, from adopt until release.
 */
#include "Firmware/VolumeDevice.h"

#include "Firmware/DiskOfVolume.h"

#include <cstring>

namespace host::fw {
namespace {

// The FAT volume's serial number, as its boot sector gives it.
constexpr std::uint32_t kVolumeSerial = 0x55F1C0DE;

std::uint64_t bytesOf(const volume::VolumeFiles& files) {
  const auto space = files.space();
  return space ? space->size : 0;
}

}  // namespace

// Members initialise in the header's order: partition_ reads files_, as the parameter is moved
// from by then, and devicePath_ needs the partition's size.
VolumeDevice::VolumeDevice(HandleDatabase& handles, BlockDevices& blocks, volume::VolumeFiles files)
    : files_(std::move(files)),
      partition_(std::make_shared<FatImage>(files_, FatImage::sectorsFor(bytesOf(files_)), kVolumePartitionStart,
                                            kVolumeSerial)),
      devicePath_(DevicePath::volume(partition_->size() / kBlockSize)),
      diskPath_(DevicePath::volumeDisk()) {
  bindFileSystem(fileSystem_);
  handles.install(&handle_, &gEfiDevicePathProtocolGuid, devicePath_.protocol());
  handles.install(&handle_, &gEfiSimpleFileSystemProtocolGuid, &fileSystem_);
  auto disk = std::make_shared<DiskOfVolume>(partition_);
  handles.install(&diskHandle_, &gEfiDevicePathProtocolGuid, diskPath_.protocol());
  blocks.add(handles, &diskHandle_, disk, false);
  blocks.add(handles, &handle_,
             std::make_shared<MediaWindow>(disk, kVolumePartitionStart * kBlockSize, partition_->size()), true);
  partitionInfo_.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
  partitionInfo_.Type = PARTITION_TYPE_MBR;
  partitionInfo_.System = 1;
  std::memcpy(&partitionInfo_.Info.Mbr, disk->partitionRecord().data(), sizeof partitionInfo_.Info.Mbr);
  handles.install(&handle_, &gEfiPartitionInfoProtocolGuid, &partitionInfo_);
  // The GUID alone marks the partition's type, so there is no interface to give.
  handles.install(&handle_, &gEfiPartTypeSystemPartGuid, nullptr);
}

EFI_FILE_PROTOCOL* VolumeDevice::adopt(volume::File file) {
  auto open = std::make_unique<OpenFile>(OpenFile{{}, std::move(file)});
  bindFile(open->protocol);
  // Taken before the move empties `open`. The OpenFile is on the heap, so this address, also its
  // key, holds when the table grows.
  EFI_FILE_PROTOCOL* protocol = &open->protocol;
  open_.emplace(protocol, std::move(open));
  return protocol;
}

volume::File* VolumeDevice::fileOf(const EFI_FILE_PROTOCOL* protocol) {
  // Looked up, never dereferenced: image code may pass anything.
  const auto found = open_.find(protocol);
  return found == open_.end() ? nullptr : &found->second->file;
}

// Destroys the file and its protocol; a pointer not in the table changes nothing.
void VolumeDevice::release(const EFI_FILE_PROTOCOL* protocol) { open_.erase(protocol); }

}  // namespace host::fw
