/*
 * Turns an opened disk image into a disk handle plus one handle for each partition its table
 * yields, with device paths, block access and partition information attached. Whole-disk media is
 * opened first and shared with a window per partition. The handle database is given pointers into
 * the Disk and Partition objects, which are therefore heap-allocated and end up owned by disks_.
 */
#include "Firmware/DiskDevices.h"

#include "Firmware/DiskFile.h"
#include "Firmware/PartitionTable.h"

#include <cstring>

namespace host::fw {

std::expected<void, std::string> DiskDevices::attach(HandleDatabase& handles, BlockDevices& blocks, int fd,
                                                     bool readOnly, std::vector<std::string>& notes) {
  auto media = DiskFile::open(fd, readOnly);
  // Failing here leaves the handle database and disks_ untouched.
  if (!media) return std::unexpected(media.error());
  std::shared_ptr<BlockMedia> whole = std::move(*media);
  // The volume's disk is on port 0.
  auto disk = std::make_unique<Disk>(Disk{DevicePath::sataDisk(static_cast<UINT16>(disks_.size() + 1)), nullptr, {}});
  handles.install(&disk->handle, &gEfiDevicePathProtocolGuid, disk->path.protocol());
  blocks.add(handles, &disk->handle, whole, false);

  // Dividing drops a trailing partial block, so the table reader sees whole blocks only.
  const auto table = readPartitionTable(whole->size() / kBlockSize, [&](std::uint64_t lba, std::span<std::byte> into) {
    return whole->read(lba * kBlockSize, into) == EFI_SUCCESS;
  });
  notes.insert(notes.end(), table.notes.begin(), table.notes.end());
  const bool gpt = table.scheme == PartitionScheme::Gpt;
  for (const auto& found : table.partitions) {
    auto partition = std::make_unique<Partition>(
        Partition{disk->path.partition(found.number, found.first, found.blocks, found.signature, gpt), {}, nullptr});
    partition->info.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
    partition->info.Type = gpt ? PARTITION_TYPE_GPT : PARTITION_TYPE_MBR;
    partition->info.System = found.systemPartition ? 1 : 0;
    // Bounded by the smaller of the two sizes; what the entry doesn't fill stays zero from
    // initialization.
    std::memcpy(&partition->info.Info, found.entry.data(), std::min(found.entry.size(), sizeof partition->info.Info));
    handles.install(&partition->handle, &gEfiDevicePathProtocolGuid, partition->path.protocol());
    blocks.add(handles, &partition->handle,
               std::make_shared<MediaWindow>(whole, found.first * kBlockSize, found.blocks * kBlockSize), true);
    handles.install(&partition->handle, &gEfiPartitionInfoProtocolGuid, &partition->info);
    if (found.systemPartition) handles.install(&partition->handle, &gEfiPartTypeSystemPartGuid, nullptr);
    disk->partitions.push_back(std::move(partition));
  }
  // Moving the pointer leaves the Disk at its address, so the installed interfaces stay valid. The
  // larger count gives the next disk the next port: 1, then 2.
  disks_.push_back(std::move(disk));
  return {};
}

}  // namespace host::fw
