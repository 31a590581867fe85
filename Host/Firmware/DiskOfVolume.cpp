/*
 * Makes a bare FAT image look like a partitioned disk by placing an MBR and zeros before it. The
 * constructor builds the MBR once, sized from the image. Reads are then split by region, and what
 * reaches the partition goes to the image with its offset rebased.
 */
#include "Firmware/DiskOfVolume.h"

#include <algorithm>
#include <cstring>

namespace host::fw {
namespace {

constexpr std::size_t kSignatureAt = 440;
constexpr std::size_t kFirstEntryAt = 446;
// CHS fields that say "past what CHS can address: use the LBA fields".
constexpr std::byte kNoChs[] = {std::byte{0xFE}, std::byte{0xFF}, std::byte{0xFF}};

// Little-endian whatever the host's order: 0x12345678 is stored as 78 56 34 12.
void put32(std::byte* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = std::byte((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::array<std::byte, kBlockSize> mbrSector(std::uint32_t signature, std::uint8_t type, std::uint64_t first,
                                            std::uint64_t sectors) {
  std::array<std::byte, kBlockSize> sector{};
  put32(sector.data() + kSignatureAt, signature);
  // Byte 0 of the entry, the boot indicator, stays zero from the array's initialization.
  std::byte* entry = sector.data() + kFirstEntryAt;
  std::ranges::copy(kNoChs, entry + 1);
  entry[4] = std::byte{type};
  std::ranges::copy(kNoChs, entry + 5);
  // MBR entries hold 32-bit sector numbers, so `first` and `sectors` must each fit in 32 bits.
  put32(entry + 8, static_cast<std::uint32_t>(first));
  put32(entry + 12, static_cast<std::uint32_t>(sectors));
  sector[510] = std::byte{0x55};
  sector[511] = std::byte{0xAA};
  return sector;
}

DiskOfVolume::DiskOfVolume(std::shared_ptr<FatImage> partition)
    : partition_(std::move(partition)),
      mbr_(mbrSector(kVolumeDiskSignature, 0xEF, kVolumePartitionStart, partition_->size() / kBlockSize)) {}

EFI_STATUS DiskOfVolume::read(std::uint64_t offset, std::span<std::byte> into) {
  constexpr std::uint64_t kPartitionAt = kVolumePartitionStart * kBlockSize;
  while (!into.empty() && offset < kPartitionAt) {
    // The MBR, then zeros up to the partition.
    const std::size_t count =
        std::min<std::uint64_t>(into.size(), (offset < kBlockSize ? kBlockSize : kPartitionAt) - offset);
    if (offset < kBlockSize) {
      std::memcpy(into.data(), mbr_.data() + offset, count);
    } else {
      std::ranges::fill(into.first(count), std::byte{0});
    }
    offset += count;
    into = into.subspan(count);
  }
  // The loop ends with bytes left only once offset is at least kPartitionAt, so the subtraction
  // cannot wrap.
  return into.empty() ? EFI_SUCCESS : partition_->read(offset - kPartitionAt, into);
}

}  // namespace host::fw
