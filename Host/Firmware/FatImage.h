// The volume folder as the sectors of a FAT32 file system: boot sector and
// FSInfo, two copies of the FAT, the directories and the files' data, as a
// formatting tool would lay out the same tree, each file in clusters of its
// own one after the other. The tree is read once, at the first read past
// the boot sectors, through the volume's own lookup (so nothing outside the
// folder shows, and a link shows as what it leads to inside it); the files'
// data is read when its sectors are. A snapshot: writes are refused.
#ifndef HOST_FIRMWARE_FAT_IMAGE_H_
#define HOST_FIRMWARE_FAT_IMAGE_H_

#include "Firmware/BlockMedia.h"
#include "Volume/File.h"
#include "Volume/VolumeFiles.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace host::fw {

class FatImage final : public BlockMedia {
 public:
  // The sectors of a FAT32 file system for a volume of `bytes`: as many, within
  // what FAT32 and an MBR partition can count.
  static std::uint64_t sectorsFor(std::uint64_t bytes);

  // `files` outlives this image; `sectors` as sectorsFor gives them.
  FatImage(const volume::VolumeFiles& files, std::uint64_t sectors, std::uint64_t hiddenSectors, std::uint32_t serial);

  std::uint64_t size() const override { return sectors_ * kBlockSize; }
  bool readOnly() const override { return true; }
  EFI_STATUS read(std::uint64_t offset, std::span<std::byte> into) override;
  EFI_STATUS write(std::uint64_t, std::span<const std::byte>) override { return EFI_WRITE_PROTECTED; }

  std::uint32_t sectorsPerCluster() const { return sectorsPerCluster_; }
  std::uint32_t clusterCount() const { return clusterCount_; }

 private:
  struct Node {
    volume::FileDetails details;
    std::size_t parent;  // the root is its own
    std::vector<std::size_t> children;
    std::size_t entrySlots = 0;  // a directory's, before its children were placed
    std::uint32_t firstCluster = 0;
    std::uint32_t clusters = 0;
    bool omitted = false;            // no room left on the volume
    std::vector<std::byte> entries;  // a directory's
    std::pair<dev_t, ino_t> identity{};
  };
  struct Extent {
    std::uint32_t first;
    std::uint32_t count;
    std::size_t node;
  };

  void bootSector(std::span<std::byte, kBlockSize> sector) const;
  void fsInfoSector(std::span<std::byte, kBlockSize> sector) const;
  void fatSector(std::uint64_t index, std::span<std::byte, kBlockSize> sector);
  std::uint32_t fatEntry(std::uint32_t cluster) const;
  const Extent* extentHolding(std::uint32_t cluster) const;
  // From the data region, at `offset` bytes past its start: how many bytes were read.
  std::expected<std::size_t, EFI_STATUS> readData(std::uint64_t offset, std::span<std::byte> into);
  EFI_STATUS readFile(std::size_t node, std::uint64_t offset, std::span<std::byte> into);

  void snapshot();
  void listTree();
  void placeClusters();
  void writeDirectories();
  bool isAncestorOf(std::size_t node, const std::pair<dev_t, ino_t>& identity) const;
  // "\a\b" from the root; each node keeps its name alone, for a large tree's sake.
  std::u16string pathOf(std::size_t node) const;

  const volume::VolumeFiles& files_;
  std::uint64_t sectors_;
  std::uint64_t hiddenSectors_;
  std::uint32_t serial_;
  std::uint32_t sectorsPerCluster_;
  std::uint32_t fatSectors_;
  std::uint32_t clusterCount_;

  bool taken_ = false;
  std::vector<Node> nodes_;
  std::vector<Extent> extents_;                               // in cluster order
  std::optional<std::pair<std::size_t, volume::File>> open_;  // the file read last
};

}  // namespace host::fw

#endif
