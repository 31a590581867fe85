/*
 * Serves a folder as a FAT32 volume, working out each sector when it is read instead of storing an
 * image. The constructor fixes the geometry, and read finds the region an offset falls in and
 * fills in its bytes. The first read that reaches the FAT or the data takes the snapshot: list the
 * tree into `nodes_`, give the nodes runs of clusters in `extents_`, then write the directory
 * entries, each step using the results of the one before. FAT entries and data are both derived
 * from those runs, which is what keeps them consistent.
 */
#include "Firmware/FatImage.h"

#include "Firmware/FatDirectory.h"

#include <Protocol/SimpleFileSystem.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace host::fw {
namespace {

constexpr std::uint32_t kReservedSectors = 32;
constexpr std::uint32_t kFatCount = 2;
constexpr std::uint32_t kFsInfoSector = 1;
constexpr std::uint32_t kBackupBootSector = 6;
// Clusters 0 and 1 have FAT entries but no sectors, so the data region begins with cluster 2.
// placeClusters hands that one out first, to node 0, which is the root.
constexpr std::uint32_t kRootCluster = 2;
constexpr std::uint32_t kEntriesPerFatSector = kBlockSize / 4;
constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr std::uint32_t kMediaEntry = 0x0FFFFFF8;
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;  // FSInfo's free count and next free cluster
// FAT32 needs 65525 clusters at least; 128 MiB leaves room at one sector per cluster.
constexpr std::uint64_t kMinSectors = 128 * 1024 * 1024 / kBlockSize;
// A boot sector counts sectors in 32 bits, and so does an MBR partition, which starts at 1 MiB.
constexpr std::uint64_t kMaxSectors = 0xFFFFFFFFu - 0x800;

// The cluster size formatting tools choose for a FAT32 volume of `sectors`.
std::uint32_t sectorsPerClusterFor(std::uint64_t sectors) {
  // The bounds are inclusive and must ascend, since the first that fits wins: 532480 sectors get 1
  // per cluster, 532481 get 8. The last bound admits any count, so the search finds an element to
  // dereference.
  constexpr struct {
    std::uint64_t upTo;
    std::uint32_t sectorsPerCluster;
  } kClusterSizes[] = {{532480, 1}, {16777216, 8}, {33554432, 16}, {67108864, 32}, {~0ull, 64}};
  return std::ranges::find_if(kClusterSizes, [&](const auto& size) { return sectors <= size.upTo; })->sectorsPerCluster;
}

void put16(std::span<std::byte> at, std::uint16_t value) {
  at[0] = std::byte(value & 0xFF);
  at[1] = std::byte(value >> 8);
}
void put32(std::span<std::byte> at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value));
  put16(at.subspan(2), static_cast<std::uint16_t>(value >> 16));
}
void putText(std::span<std::byte> at, std::string_view text) { std::memcpy(at.data(), text.data(), text.size()); }

}  // namespace

std::uint64_t FatImage::sectorsFor(std::uint64_t bytes) {
  return std::clamp(bytes / kBlockSize, kMinSectors, kMaxSectors);
}

FatImage::FatImage(const volume::VolumeFiles& files, std::uint64_t sectors, std::uint64_t hiddenSectors,
                   std::uint32_t serial)
    : files_(files), sectors_(sectors), hiddenSectors_(hiddenSectors), serial_(serial) {
  sectorsPerCluster_ = sectorsPerClusterFor(sectors);
  // As formatting tools size the FAT: enough entries for the clusters that the rest leaves.
  const std::uint64_t perFatSector = (256ull * sectorsPerCluster_ + kFatCount) / 2;
  // For 262144 sectors at 1 per cluster, perFatSector is 129, the FAT takes (262112 + 128) / 129 =
  // 2032 sectors, and 262112 - 2 * 2032 = 258048 clusters remain. Fewer sectors than the reserved
  // 32 would wrap the subtraction.
  fatSectors_ = static_cast<std::uint32_t>((sectors - kReservedSectors + perFatSector - 1) / perFatSector);
  clusterCount_ = static_cast<std::uint32_t>((sectors - kReservedSectors - kFatCount * std::uint64_t{fatSectors_}) /
                                             sectorsPerCluster_);
}

void FatImage::bootSector(std::span<std::byte, kBlockSize> sector) const {
  // The zeros are part of the format: on FAT32 the root entry count and the 16-bit sector counts
  // at 17, 19 and 22 must be zero, and the 32-bit fields at 32 and 36 hold the sizes.
  std::ranges::fill(sector, std::byte{0});
  const std::byte jump[] = {std::byte{0xEB}, std::byte{0x58}, std::byte{0x90}};
  std::ranges::copy(jump, sector.begin());
  putText(sector.subspan(3), "UEFIHOST");
  put16(sector.subspan(11), kBlockSize);
  sector[13] = std::byte(sectorsPerCluster_);
  put16(sector.subspan(14), kReservedSectors);
  sector[16] = std::byte{kFatCount};
  sector[21] = std::byte{0xF8};   // a fixed disk
  put16(sector.subspan(24), 63);  // sectors per track and heads, as on any disk addressed by LBA
  put16(sector.subspan(26), 255);
  put32(sector.subspan(28), static_cast<std::uint32_t>(hiddenSectors_));
  put32(sector.subspan(32), static_cast<std::uint32_t>(sectors_));
  put32(sector.subspan(36), fatSectors_);
  put32(sector.subspan(44), kRootCluster);
  put16(sector.subspan(48), kFsInfoSector);
  put16(sector.subspan(50), kBackupBootSector);
  sector[64] = std::byte{0x80};
  sector[66] = std::byte{0x29};  // the serial, label and type follow
  put32(sector.subspan(67), serial_);
  const auto label = fat::labelName(files_.label());
  // Either text is 11 bytes long and so ends right where the type begins, at 82. putText copies
  // the whole text without a length check of its own.
  putText(sector.subspan(71), label ? std::string_view(label->data(), label->size()) : "NO NAME    ");
  putText(sector.subspan(82), "FAT32   ");
  sector[510] = std::byte{0x55};
  sector[511] = std::byte{0xAA};
}

void FatImage::fsInfoSector(std::span<std::byte, kBlockSize> sector) const {
  std::ranges::fill(sector, std::byte{0});
  put32(sector.subspan(0), 0x41615252);
  put32(sector.subspan(484), 0x61417272);
  // 0xFFFFFFFF: the free count and next free cluster are unknown, so a reader counts them itself.
  put32(sector.subspan(488), kUnknown);
  put32(sector.subspan(492), kUnknown);
  // Stored low byte first, this puts 0x55 at 510 and 0xAA at 511, as in the boot sector.
  put32(sector.subspan(508), 0xAA550000);
}

// Finds the first run that starts after `cluster`; the run before it is the one candidate. This
// needs `extents_` sorted by start and free of overlaps. With runs of 1 at cluster 2 and of 4 at
// cluster 3, cluster 5 is in the second (5 - 3 < 4) and cluster 7 is in none, so it gives null.
const FatImage::Extent* FatImage::extentHolding(std::uint32_t cluster) const {
  const auto after = std::ranges::upper_bound(extents_, cluster, {}, &Extent::first);
  if (after == extents_.begin()) return nullptr;
  const Extent& extent = *(after - 1);
  return cluster - extent.first < extent.count ? &extent : nullptr;
}

std::uint32_t FatImage::fatEntry(std::uint32_t cluster) const {
  if (cluster == 0) return kMediaEntry;
  if (cluster == 1) return kEndOfChain;
  const Extent* extent = extentHolding(cluster);
  if (!extent) return 0;  // free
  // A run is consecutive, so each cluster points to the next: a run of 4 at cluster 3 reads 4, 5,
  // 6, then the end mark.
  return cluster + 1 - extent->first < extent->count ? cluster + 1 : kEndOfChain;
}

void FatImage::fatSector(std::uint64_t index, std::span<std::byte, kBlockSize> sector) {
  for (std::uint32_t i = 0; i < kEntriesPerFatSector; ++i) {
    // Cluster numbers go up to clusterCount_ + 1, and the slots of the FAT past that read as zero.
    // The comparison is done in 64 bits, before the number is narrowed.
    const std::uint64_t cluster = index * kEntriesPerFatSector + i;
    put32(sector.subspan(i * 4),
          cluster < std::uint64_t{clusterCount_} + 2 ? fatEntry(static_cast<std::uint32_t>(cluster)) : 0);
  }
}

EFI_STATUS FatImage::read(std::uint64_t offset, std::span<std::byte> into) {
  const std::uint64_t dataStart = (kReservedSectors + kFatCount * std::uint64_t{fatSectors_}) * kBlockSize;
  // One pass serves at most one sector ahead of the data region, or one run of clusters inside it,
  // so offset and length need no alignment. When a pass fails, the earlier ones have already
  // filled the front of `into`.
  while (!into.empty()) {
    std::size_t done;
    if (offset >= dataStart) {
      snapshot();
      const auto read = readData(offset - dataStart, into);
      if (!read) return read.error();
      done = *read;
    } else {
      std::byte sector[kBlockSize];
      const std::uint64_t index = offset / kBlockSize;
      if (index == 0 || index == kBackupBootSector) {
        bootSector(sector);
      } else if (index == kFsInfoSector || index == kBackupBootSector + kFsInfoSector) {
        fsInfoSector(sector);
      } else if (index < kReservedSectors) {
        std::ranges::fill(sector, std::byte{0});
      } else {
        snapshot();
        // The remainder makes both FAT copies come out the same: with 2032 sectors per copy,
        // sector 2064 starts the second one and gives index 0 again.
        fatSector((index - kReservedSectors) % fatSectors_, sector);
      }
      const std::size_t within = offset % kBlockSize;
      done = std::min<std::size_t>(kBlockSize - within, into.size());
      std::memcpy(into.data(), sector + within, done);
    }
    offset += done;
    into = into.subspan(done);
  }
  return EFI_SUCCESS;
}

std::expected<std::size_t, EFI_STATUS> FatImage::readData(std::uint64_t offset, std::span<std::byte> into) {
  const std::uint64_t clusterBytes = std::uint64_t{sectorsPerCluster_} * kBlockSize;
  // With 4096-byte clusters, offset 8292 is index 2 and byte 100, hence cluster 4. In a run that
  // starts at cluster 3, that is byte 4196 of the node.
  const std::uint64_t index = offset / clusterBytes;
  const std::uint64_t within = offset % clusterBytes;
  const Extent* extent = index < clusterCount_ ? extentHolding(static_cast<std::uint32_t>(index + 2)) : nullptr;
  if (!extent) {
    // A free cluster, or the sectors past the last cluster: zeros.
    const std::size_t done = std::min<std::uint64_t>(clusterBytes - within, into.size());
    std::ranges::fill(into.first(done), std::byte{0});
    return done;
  }
  // To the end of the extent at most: its clusters hold one node's bytes in order.
  const std::uint64_t at = (index + 2 - extent->first) * clusterBytes + within;
  const std::uint64_t left = std::uint64_t{extent->count} * clusterBytes - at;
  const auto piece = into.first(std::min<std::uint64_t>(left, into.size()));
  const Node& node = nodes_[extent->node];
  if (node.details.attributes & EFI_FILE_DIRECTORY) {
    // The zeros after the last entry tell a reader that the directory ends there.
    std::ranges::fill(piece, std::byte{0});
    if (at < node.entries.size()) {
      const std::size_t count = std::min<std::uint64_t>(node.entries.size() - at, piece.size());
      std::memcpy(piece.data(), node.entries.data() + at, count);
    }
  } else if (const EFI_STATUS status = readFile(extent->node, at, piece); EFI_ERROR(status)) {
    return std::unexpected(status);
  }
  return piece.size();
}

EFI_STATUS FatImage::readFile(std::size_t node, std::uint64_t offset, std::span<std::byte> into) {
  // These zeros remain wherever the file gives no data, such as the rest of its last cluster.
  // Reading 4096 bytes at 4096 from a file of 5000 gives 904 bytes of data, then zeros. The size
  // is the snapshot's, so later growth does not show.
  std::ranges::fill(into, std::byte{0});
  const std::uint64_t size = nodes_[node].details.size;
  if (offset >= size) return EFI_SUCCESS;
  if (!open_ || open_->first != node) {
    // Let go before the new open, so a failure cannot leave a file cached for the wrong node.
    // Successive reads of one file reuse the open handle.
    open_.reset();
    auto file = files_.open(pathOf(node), {});
    // Gone since the tree was read: its sectors cannot be given.
    if (!file || file->isDirectory()) return EFI_DEVICE_ERROR;
    open_.emplace(node, std::move(*file));
  }
  volume::File& file = open_->second;
  if (!file.setPosition(offset)) return EFI_DEVICE_ERROR;
  auto wanted = into.first(std::min<std::uint64_t>(size - offset, into.size()));
  while (!wanted.empty()) {
    const auto read = file.read(wanted);
    if (!read) return EFI_DEVICE_ERROR;
    if (*read == 0) break;  // shorter now than when the tree was read: zeros from there
    wanted = wanted.subspan(*read);
  }
  return EFI_SUCCESS;
}

void FatImage::snapshot() {
  if (taken_) return;
  // Set before the work, so a root that fails to open is not tried again: `nodes_` stays empty and
  // the later steps have nothing to do.
  taken_ = true;
  listTree();
  placeClusters();
  writeDirectories();
}

bool FatImage::isAncestorOf(std::size_t node, const std::pair<dev_t, ino_t>& identity) const {
  // Compares device and inode with each folder from the parent up to and including the root. The
  // ancestors' identities are already filled in, because listTree opens a folder before it lists
  // its children.
  for (std::size_t at = node; at != 0;) {
    at = nodes_[at].parent;
    if (nodes_[at].identity == identity) return true;
  }
  return false;
}

std::u16string FatImage::pathOf(std::size_t node) const {
  volume::VolumePath path;
  // Climbing gives the names from the last to the first, hence the reversal. The root adds no
  // name.
  for (; node != 0; node = nodes_[node].parent) path.push_back(nodes_[node].details.name);
  std::ranges::reverse(path);
  return volume::pathText(path);
}

void FatImage::listTree() {
  auto root = files_.openRoot();
  if (!root) return;
  auto rootDetails = root->details();
  Node first{rootDetails ? *rootDetails : volume::FileDetails{}, 0, {}};
  // Set by hand because the root's details may have failed to load, and the later steps recognize
  // a directory by this bit.
  first.details.attributes |= EFI_FILE_DIRECTORY;
  nodes_.push_back(std::move(first));
  // Breadth first, so that each directory's clusters come before its children's.
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    // `nodes_` grows during this loop, so nodes are reached by index: a reference held across
    // push_back could dangle.
    if (!(nodes_[at].details.attributes & EFI_FILE_DIRECTORY)) continue;
    std::expected<volume::File, EFI_STATUS> directory = at == 0 ? std::move(root) : files_.open(pathOf(at), {});
    // The label, or "." and "..", come first.
    nodes_[at].entrySlots = at == 0 ? 1 : 2;
    // A folder that cannot be opened keeps the slots set above, so it still gets a cluster and
    // shows as empty.
    if (!directory || !directory->isDirectory()) continue;
    struct stat status {};
    if (fstat(directory->descriptor(), &status) != 0) continue;
    nodes_[at].identity = {status.st_dev, status.st_ino};
    // A link to a folder that holds it would make the tree endless: it shows empty.
    if (at != 0 && isAncestorOf(at, nodes_[at].identity)) continue;
    for (;;) {
      auto entry = directory->peekEntry();
      if (!entry || !*entry) break;
      directory->nextEntry();
      volume::FileDetails& details = **entry;
      if (details.name == u"." || details.name == u"..") continue;
      // FAT keeps a file's size in 32 bits.
      if (!(details.attributes & EFI_FILE_DIRECTORY) && details.size > 0xFFFFFFFFu) continue;
      const std::size_t slots = fat::entriesFor(details.name);
      // Ends the listing of this folder, not just this name. Below the root, names of two entries
      // each fit 32767 times: 2 + 2 * 32767 = 65536.
      if (nodes_[at].entrySlots + slots > fat::kMaxEntries) break;
      nodes_[at].entrySlots += slots;
      Node child{std::move(details), at, {}};
      // The child is appended right after, so the present size is its index.
      nodes_[at].children.push_back(nodes_.size());
      nodes_.push_back(std::move(child));
    }
  }
}

void FatImage::placeClusters() {
  const std::uint64_t clusterBytes = std::uint64_t{sectorsPerCluster_} * kBlockSize;
  const std::uint64_t end = std::uint64_t{clusterCount_} + 2;
  std::uint64_t next = kRootCluster;
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    Node& node = nodes_[at];
    // Parents come before their children in `nodes_`, so a single pass also drops whatever lies
    // below an omitted folder.
    if (at != 0 && nodes_[node.parent].omitted) {
      node.omitted = true;
      continue;
    }
    const bool directory = node.details.attributes & EFI_FILE_DIRECTORY;
    const std::uint64_t bytes = directory ? node.entrySlots * fat::kEntrySize : node.details.size;
    const std::uint64_t clusters = std::max<std::uint64_t>((bytes + clusterBytes - 1) / clusterBytes, directory);
    // The loop goes on after a node that does not fit, so a smaller one later can still be placed.
    // `next` never passes `end`, which keeps the subtraction from wrapping.
    if (clusters > end - next) {
      node.omitted = true;
      continue;
    }
    // An empty file has no run and keeps first cluster 0, but its directory still lists it.
    if (clusters == 0) continue;
    node.firstCluster = static_cast<std::uint32_t>(next);
    node.clusters = static_cast<std::uint32_t>(clusters);
    // Runs are added with rising starts and no overlap, as the search in extentHolding requires.
    extents_.push_back({node.firstCluster, node.clusters, at});
    next += clusters;
  }
}

void FatImage::writeDirectories() {
  // Has to follow the placing of clusters, since a folder's entries hold the first clusters of
  // children that come later in `nodes_`. A new writer for each folder keeps short names unique
  // within that folder only.
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    Node& node = nodes_[at];
    if (!(node.details.attributes & EFI_FILE_DIRECTORY) || node.omitted) continue;
    fat::DirectoryWriter writer;
    if (at == 0) {
      writer.addLabel(files_.label());
    } else {
      // The root is cluster 0 to its children's "..".
      writer.addDots(node.firstCluster, node.parent == 0 ? 0 : nodes_[node.parent].firstCluster, node.details);
    }
    for (const std::size_t child : node.children) {
      if (!nodes_[child].omitted) writer.add(nodes_[child].details, nodes_[child].firstCluster);
    }
    node.entries = writer.bytes();
  }
}

}  // namespace host::fw
