/*
 * Builds each block device from a media, installs its two protocols on one handle, and later turns
 * a protocol pointer back into its device. The tables and media description are filled in before
 * anything is installed. The lookups compare addresses without reading through the pointer, so an
 * unknown one gives null.
 */
#include "Firmware/BlockDevices.h"

#include <algorithm>

namespace host::fw {

BlockDevice& BlockDevices::add(HandleDatabase& handles, EFI_HANDLE* handle, std::shared_ptr<BlockMedia> data,
                               bool logicalPartition) {
  auto device = std::make_unique<BlockDevice>();
  device->blocks = data->size() / kBlockSize;
  device->media = {
      .MediaId = device->mediaId,
      .RemovableMedia = FALSE,
      .MediaPresent = TRUE,
      .LogicalPartition = logicalPartition,
      .ReadOnly = data->readOnly(),
      .WriteCaching = FALSE,
      .BlockSize = kBlockSize,
      .IoAlign = 0,  // any buffer will do
      .LastBlock = device->blocks - 1,
      .LowestAlignedLba = 0,
      .LogicalBlocksPerPhysicalBlock = 1,
      .OptimalTransferLengthGranularity = 0,
  };
  // The move empties the parameter, so the size and the read-only state have to be read from it
  // before this.
  device->data = std::move(data);
  bindBlockIo(device->blockIo);
  device->blockIo.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  device->blockIo.Media = &device->media;
  bindDiskIo(device->diskIo);
  device->diskIo.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  // Both calls pass the same handle pointer, so a handle created for null by the first also takes
  // the second protocol.
  handles.install(handle, &gEfiBlockIoProtocolGuid, &device->blockIo);
  handles.install(handle, &gEfiDiskIoProtocolGuid, &device->diskIo);
  // The vector holds pointers, so its growth never moves a device whose protocol addresses have
  // been handed out.
  devices_.push_back(std::move(device));
  return *devices_.back();
}

BlockDevice* BlockDevices::ofBlockIo(const EFI_BLOCK_IO_PROTOCOL* protocol) const {
  const auto found = std::ranges::find_if(devices_, [&](const auto& device) { return &device->blockIo == protocol; });
  return found == devices_.end() ? nullptr : found->get();
}

BlockDevice* BlockDevices::ofDiskIo(const EFI_DISK_IO_PROTOCOL* protocol) const {
  const auto found = std::ranges::find_if(devices_, [&](const auto& device) { return &device->diskIo == protocol; });
  return found == devices_.end() ? nullptr : found->get();
}

}  // namespace host::fw
