// The firmware's block devices: each a handle's EFI_BLOCK_IO_PROTOCOL and
// EFI_DISK_IO_PROTOCOL over a media (BlockMedia.h), found again from the
// protocol image code passes, never from what that protocol's memory says
// (image code can write there).
#ifndef HOST_FIRMWARE_BLOCK_DEVICES_H_
#define HOST_FIRMWARE_BLOCK_DEVICES_H_

#include "Firmware/BlockMedia.h"
#include "Firmware/HandleDatabase.h"
#include "Firmware/LoudStub.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DiskIo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace host::fw {

struct BlockDevice {
  EFI_BLOCK_IO_PROTOCOL blockIo{};
  EFI_BLOCK_IO_MEDIA media{};
  EFI_DISK_IO_PROTOCOL diskIo{};
  std::shared_ptr<BlockMedia> data;
  // What the services go by.
  std::uint32_t mediaId = 0;
  std::uint64_t blocks = 0;
};

class BlockDevices {
 public:
  // Installs both protocols over `data` on `*handle`, a new handle when null.
  // A partition is a logical one, a window of its disk.
  BlockDevice& add(HandleDatabase& handles, EFI_HANDLE* handle, std::shared_ptr<BlockMedia> data,
                   bool logicalPartition);
  // The device whose protocol this is, or null when image code passed something else.
  BlockDevice* ofBlockIo(const EFI_BLOCK_IO_PROTOCOL* protocol) const;
  BlockDevice* ofDiskIo(const EFI_DISK_IO_PROTOCOL* protocol) const;

 private:
  std::vector<std::unique_ptr<BlockDevice>> devices_;
};

void bindBlockIo(EFI_BLOCK_IO_PROTOCOL& protocol);
void bindDiskIo(EFI_DISK_IO_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_BLOCK_IO_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_DISK_IO_PROTOCOL& protocol);

}  // namespace host::fw

#endif
