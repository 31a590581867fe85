// The volume's handle: its device path and EFI_SIMPLE_FILE_SYSTEM_PROTOCOL
// over the volume folder, and the EFI_FILE_PROTOCOL of every file image code
// has open on it; and the volume as a disk (DiskOfVolume.h), whose handle
// and the volume's, its partition, carry EFI_BLOCK_IO_PROTOCOL and
// EFI_DISK_IO_PROTOCOL; the partition also EFI_PARTITION_INFO_PROTOCOL and
// the EFI system partition's type GUID, as firmware's partition driver gives them.
#ifndef HOST_FIRMWARE_VOLUME_DEVICE_H_
#define HOST_FIRMWARE_VOLUME_DEVICE_H_

#include "Firmware/BlockDevices.h"
#include "Firmware/DevicePath.h"
#include "Firmware/FatImage.h"
#include "Firmware/HandleDatabase.h"
#include "Firmware/LoudStub.h"
#include "Volume/File.h"
#include "Volume/VolumeFiles.h"

#include <Protocol/PartitionInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <memory>
#include <unordered_map>

namespace host::fw {

class VolumeDevice {
 public:
  VolumeDevice(HandleDatabase& handles, BlockDevices& blocks, volume::VolumeFiles files);
  // Image code holds pointers into this object.
  VolumeDevice(const VolumeDevice&) = delete;
  VolumeDevice& operator=(const VolumeDevice&) = delete;

  EFI_HANDLE handle() const { return handle_; }
  EFI_HANDLE diskHandle() const { return diskHandle_; }
  const DevicePath& devicePath() const { return devicePath_; }
  volume::VolumeFiles& files() { return files_; }
  const volume::VolumeFiles& files() const { return files_; }
  bool isOurs(const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol) const { return protocol == &fileSystem_; }

  // Hands a file to image code behind a protocol of its own.
  EFI_FILE_PROTOCOL* adopt(volume::File file);
  // The file behind a protocol, or null when image code passed something else.
  volume::File* fileOf(const EFI_FILE_PROTOCOL* protocol);
  void release(const EFI_FILE_PROTOCOL* protocol);

 private:
  struct OpenFile {
    EFI_FILE_PROTOCOL protocol;
    volume::File file;
  };

  volume::VolumeFiles files_;
  std::shared_ptr<FatImage> partition_;
  DevicePath devicePath_;
  DevicePath diskPath_;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL fileSystem_{};
  EFI_PARTITION_INFO_PROTOCOL partitionInfo_{};
  EFI_HANDLE handle_ = nullptr;
  EFI_HANDLE diskHandle_ = nullptr;
  std::unordered_map<const EFI_FILE_PROTOCOL*, std::unique_ptr<OpenFile>> open_;
};

// The EFIAPI functions behind the file system and file protocols.
void bindFileSystem(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& protocol);
void bindFile(EFI_FILE_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_FILE_PROTOCOL& protocol);

}  // namespace host::fw

#endif
