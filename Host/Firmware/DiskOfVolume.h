// The volume as the disk a machine boots it from: an MBR whose one partition,
// an EFI system partition from 1 MiB on, is the volume's FAT file system
// (FatImage.h). Its device path and the partition's HD() node are those the
// volume's handle has carried all along (DevicePath::volume).
#ifndef HOST_FIRMWARE_DISK_OF_VOLUME_H_
#define HOST_FIRMWARE_DISK_OF_VOLUME_H_

#include "Firmware/BlockMedia.h"
#include "Firmware/DevicePath.h"
#include "Firmware/FatImage.h"

#include <array>
#include <cstdint>
#include <memory>

namespace host::fw {

// The MBR of a disk with one partition: its type, first sector and sector count.
std::array<std::byte, kBlockSize> mbrSector(std::uint32_t signature, std::uint8_t type, std::uint64_t first,
                                            std::uint64_t sectors);

class DiskOfVolume final : public BlockMedia {
 public:
  explicit DiskOfVolume(std::shared_ptr<FatImage> partition);
  std::uint64_t size() const override { return kVolumePartitionStart * kBlockSize + partition_->size(); }
  bool readOnly() const override { return true; }
  EFI_STATUS read(std::uint64_t offset, std::span<std::byte> into) override;
  EFI_STATUS write(std::uint64_t, std::span<const std::byte>) override { return EFI_WRITE_PROTECTED; }
  // The MBR's record of the volume's partition, as EFI_PARTITION_INFO_PROTOCOL gives it.
  std::span<const std::byte, 16> partitionRecord() const { return std::span(mbr_).subspan<446, 16>(); }

 private:
  std::shared_ptr<FatImage> partition_;
  std::array<std::byte, kBlockSize> mbr_;
};

}  // namespace host::fw

#endif
