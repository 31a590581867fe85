#include "Firmware/PartitionTable.h"

#include "Support/Crc32.h"
#include "Support/Describe.h"

#include <algorithm>
#include <expected>
#include <ranges>

namespace host::fw {
namespace {

using Block = std::array<std::byte, kBlockSize>;

constexpr std::size_t kMbrSignatureAt = 440;
constexpr std::size_t kMbrEntriesAt = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::uint8_t kProtectiveType = 0xEE;
constexpr std::uint8_t kSystemPartitionType = 0xEF;
// Containers of logical partitions, each with a chain of boot records of its own.
constexpr std::uint8_t kExtendedTypes[] = {0x05, 0x0F, 0x85};

constexpr std::uint64_t kGptSignature = 0x5452415020494645;  // "EFI PART"
constexpr std::size_t kGptHeaderMinimum = 92;
constexpr std::size_t kGptEntryMinimum = 128;
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B as a GPT entry holds it, its first three fields little-endian.
constexpr std::array<std::uint8_t, 16> kSystemPartitionGuid = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                               0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

std::uint64_t little(std::span<const std::byte> bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | std::to_integer<std::uint64_t>(bytes[at + i]);
  return value;
}

std::string blocksText(std::uint64_t first, std::uint64_t last) { return "blocks " + hex(first) + " to " + hex(last); }

// Drops each partition that shares a block with another, each named with the first it overlaps: which
// of the two is meant, no reader can tell, and a write through either would land in the other.
void dropOverlaps(std::vector<Partition>& partitions, std::vector<std::string>& notes, std::string_view entry) {
  std::vector<bool> overlapping(partitions.size());
  for (std::size_t j = 1; j < partitions.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      const Partition& a = partitions[i];
      const Partition& b = partitions[j];
      if (a.first < b.first + b.blocks && b.first < a.first + a.blocks) {
        notes.push_back(std::string(entry) + " " + std::to_string(b.number) + " overlaps entry " +
                        std::to_string(a.number) + ": neither is a partition");
        overlapping[i] = overlapping[j] = true;
        break;
      }
    }
  }
  std::vector<Partition> kept;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    if (!overlapping[i]) kept.push_back(std::move(partitions[i]));
  }
  partitions = std::move(kept);
}

void readMbr(const Block& mbr, std::uint64_t blocks, PartitionTable& table) {
  std::vector<Partition> found;
  for (std::uint32_t index = 0; index < 4; ++index) {
    const auto record = std::span(mbr).subspan(kMbrEntriesAt + index * kMbrEntrySize, kMbrEntrySize);
    const auto type = std::to_integer<std::uint8_t>(record[4]);
    const std::uint64_t first = little(record, 8, 4);
    const std::uint64_t size = little(record, 12, 4);
    if (type == 0 || size == 0) continue;
    const std::string name = "MBR entry " + std::to_string(index + 1);
    if (std::ranges::find(kExtendedTypes, type) != std::end(kExtendedTypes)) {
      table.notes.push_back(name + " is an extended partition, whose logical partitions are not listed");
      continue;
    }
    // Firmware takes an MBR with an entry beyond the disk, or over the MBR itself, for no partition table.
    if (first == 0 || first + size > blocks) {
      table.notes.push_back(name + " gives " + blocksText(first, first + size - 1) + ", outside the disk's " +
                            blocksText(1, blocks - 1) + ": the MBR is no partition table");
      return;
    }
    Partition partition{index + 1, first, size, type == kSystemPartitionType, {record.begin(), record.end()}, {}};
    std::copy_n(mbr.begin() + kMbrSignatureAt, 4, partition.signature.begin());
    found.push_back(std::move(partition));
  }
  const std::size_t entries = found.size();
  std::vector<std::string> overlaps;
  dropOverlaps(found, overlaps, "MBR entry");
  if (found.size() != entries) {
    for (auto& note : overlaps) table.notes.push_back(note + ": the MBR is no partition table");
    return;
  }
  table.scheme = PartitionScheme::Mbr;
  table.partitions = std::move(found);
}

struct GptHeader {
  std::uint64_t alternate;
  std::uint64_t firstUsable;
  std::uint64_t lastUsable;
  std::uint32_t entries;
  std::uint32_t entrySize;
  std::vector<std::byte> array;  // the entries, whole blocks of them
};

// The header at `lba` and its entries, or what is wrong with them.
std::expected<GptHeader, std::string> readGptHeader(std::uint64_t lba, std::uint64_t blocks, const BlockReader& read) {
  Block block;
  if (lba == 0 || lba >= blocks) return std::unexpected("lies outside the disk");
  if (!read(lba, block)) return std::unexpected("cannot be read");
  if (little(block, 0, 8) != kGptSignature) return std::unexpected("has no GPT signature");
  const std::uint64_t size = little(block, 12, 4);
  if (size < kGptHeaderMinimum || size > kBlockSize) return std::unexpected("gives a header size of " + hex(size));
  const std::uint64_t crc = little(block, 16, 4);
  Block unsealed = block;
  std::fill_n(unsealed.begin() + 16, 4, std::byte{0});
  if (crc32(std::span(unsealed).first(size)) != crc) return std::unexpected("fails its CRC");
  if (const std::uint64_t my = little(block, 24, 8); my != lba) return std::unexpected("says it is at LBA " + hex(my));
  GptHeader header{little(block, 32, 8),
                   little(block, 40, 8),
                   little(block, 48, 8),
                   static_cast<std::uint32_t>(little(block, 80, 4)),
                   static_cast<std::uint32_t>(little(block, 84, 4)),
                   {}};
  // The usable blocks lie between the two headers.
  if (header.firstUsable < 2 || header.firstUsable > header.lastUsable || header.lastUsable > blocks - 2) {
    return std::unexpected("gives usable " + blocksText(header.firstUsable, header.lastUsable) +
                           ", which do not fit between the headers of a disk of " + hex(blocks) + " blocks");
  }
  if (header.entrySize < kGptEntryMinimum || (header.entrySize & (header.entrySize - 1)) != 0) {
    return std::unexpected("gives an entry size of " + hex(header.entrySize));
  }
  // No overflow: both factors are below 2^32.
  const std::uint64_t arrayBytes = std::uint64_t{header.entries} * header.entrySize;
  if (arrayBytes > kMaxEntryArrayBytes) {
    return std::unexpected("gives " + std::to_string(header.entries) + " entries of " +
                           std::to_string(header.entrySize) + " bytes, more than " +
                           std::to_string(kMaxEntryArrayBytes) + " bytes of them");
  }
  const std::uint64_t arrayBlocks = (arrayBytes + kBlockSize - 1) / kBlockSize;
  const std::uint64_t arrayAt = little(block, 72, 8);
  // The entries lie on the disk, past its MBR, clear of this header and of the usable blocks.
  const auto arrayHolds = [&](std::uint64_t first, std::uint64_t last) {
    return arrayAt <= last && first < arrayAt + arrayBlocks;
  };
  if (arrayBlocks > 0 && (arrayAt == 0 || arrayAt >= blocks || arrayBlocks > blocks - arrayAt || arrayHolds(lba, lba) ||
                          arrayHolds(header.firstUsable, header.lastUsable))) {
    return std::unexpected("gives its entries, " + std::to_string(arrayBlocks) + " blocks, at LBA " + hex(arrayAt) +
                           ", outside the disk or over the header or the usable blocks");
  }
  header.array.resize(arrayBlocks * kBlockSize);
  if (arrayBlocks > 0 && !read(arrayAt, header.array)) return std::unexpected("has entries that cannot be read");
  if (crc32(std::span(header.array).first(arrayBytes)) != little(block, 88, 4)) {
    return std::unexpected("has entries that fail their CRC");
  }
  return header;
}

void takeGptEntries(const GptHeader& header, PartitionTable& table) {
  std::vector<Partition> found;
  for (std::uint32_t index = 0; index < header.entries; ++index) {
    const auto entry = std::span(header.array).subspan(std::size_t{index} * header.entrySize, kGptEntryMinimum);
    if (std::ranges::all_of(entry.first(16), [](std::byte b) { return b == std::byte{0}; })) continue;  // unused
    const std::uint64_t first = little(entry, 32, 8);
    const std::uint64_t last = little(entry, 40, 8);
    if (first > last || first < header.firstUsable || last > header.lastUsable) {
      table.notes.push_back("GPT entry " + std::to_string(index + 1) + " gives " + blocksText(first, last) +
                            ", outside the usable " + blocksText(header.firstUsable, header.lastUsable) +
                            ": it is no partition");
      continue;
    }
    const bool system = std::ranges::equal(entry.first(16), kSystemPartitionGuid, [](std::byte a, std::uint8_t b) {
      return std::to_integer<std::uint8_t>(a) == b;
    });
    Partition partition{index + 1, first, last - first + 1, system, {entry.begin(), entry.end()}, {}};
    std::ranges::copy(entry.subspan(16, 16), partition.signature.begin());
    found.push_back(std::move(partition));
  }
  dropOverlaps(found, table.notes, "GPT entry");
  table.partitions = std::move(found);
}

void readGpt(std::uint64_t blocks, const BlockReader& read, PartitionTable& table) {
  table.scheme = PartitionScheme::Gpt;
  const std::uint64_t last = blocks - 1;
  const auto primary = readGptHeader(1, blocks, read);
  if (primary) {
    // The backup is only checked: firmware that repairs one copy from the other writes the disk, this does not.
    if (const auto backup = readGptHeader(primary->alternate, blocks, read); !backup) {
      table.notes.push_back("the backup GPT header at LBA " + hex(primary->alternate) + " " + backup.error());
    }
    takeGptEntries(*primary, table);
    return;
  }
  const auto backup = readGptHeader(last, blocks, read);
  if (!backup) {
    table.notes.push_back("the primary GPT header " + primary.error() + ", and the backup at LBA " + hex(last) + " " +
                          backup.error() + ": the disk has no partitions");
    return;
  }
  table.notes.push_back("the primary GPT header " + primary.error() + ": the backup at LBA " + hex(last) + " is used");
  takeGptEntries(*backup, table);
}

// A table of thousands of faulty entries says the first few, then how many more.
void boundNotes(std::vector<std::string>& notes) {
  if (notes.size() <= kMaxNotes) return;
  const std::size_t more = notes.size() - (kMaxNotes - 1);
  notes.resize(kMaxNotes - 1);
  notes.push_back("and " + std::to_string(more) + " more faults of the table");
}

PartitionTable readTable(std::uint64_t blocks, const BlockReader& read) {
  PartitionTable table;
  Block mbr;
  if (blocks == 0) return table;
  if (!read(0, mbr)) {
    table.notes.push_back("the MBR cannot be read");
    return table;
  }
  if (mbr[510] != std::byte{0x55} || mbr[511] != std::byte{0xAA}) return table;  // the disk is not partitioned
  for (std::size_t index = 0; index < 4; ++index) {
    if (std::to_integer<std::uint8_t>(mbr[kMbrEntriesAt + index * kMbrEntrySize + 4]) == kProtectiveType) {
      readGpt(blocks, read, table);
      return table;
    }
  }
  readMbr(mbr, blocks, table);
  return table;
}

}  // namespace

PartitionTable readPartitionTable(std::uint64_t blocks, const BlockReader& read) {
  PartitionTable table = readTable(blocks, read);
  boundNotes(table.notes);
  return table;
}

}  // namespace host::fw
