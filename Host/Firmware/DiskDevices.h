// The disks the user handed over (--disk), each on a handle of its own with
// its device path (the SATA controller's next port) and the block device
// protocols, and each partition its table gives (PartitionTable.h) on a
// child handle, as firmware's partition driver makes them: the disk's path
// with an HD() node, EFI_BLOCK_IO_PROTOCOL and EFI_DISK_IO_PROTOCOL over its
// blocks alone, EFI_PARTITION_INFO_PROTOCOL, and the EFI system partition's
// type GUID on such a partition.
#ifndef HOST_FIRMWARE_DISK_DEVICES_H_
#define HOST_FIRMWARE_DISK_DEVICES_H_

#include "Firmware/BlockDevices.h"
#include "Firmware/DevicePath.h"
#include "Firmware/HandleDatabase.h"

#include <Protocol/PartitionInfo.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace host::fw {

class DiskDevices {
 public:
  // The disk image open on `fd` (never opened here), refused with the reason
  // when it is no disk; what its partition table has wrong goes to `notes`.
  std::expected<void, std::string> attach(HandleDatabase& handles, BlockDevices& blocks, int fd, bool readOnly,
                                          std::vector<std::string>& notes);

 private:
  struct Partition {
    DevicePath path;
    EFI_PARTITION_INFO_PROTOCOL info{};
    EFI_HANDLE handle = nullptr;
  };
  struct Disk {
    DevicePath path;
    EFI_HANDLE handle = nullptr;
    std::vector<std::unique_ptr<Partition>> partitions;
  };
  std::vector<std::unique_ptr<Disk>> disks_;  // image code holds pointers into each
};

}  // namespace host::fw

#endif
