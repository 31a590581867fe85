// The partitions of a disk as firmware's partition driver finds them: a GPT
// (behind its protective MBR, the primary header or, when that is bad, the
// backup at the disk's last block, each with its CRCs checked) or else an
// MBR's four primary entries. The disk is whatever the user handed over, so
// every field is checked against the disk before it is believed: a header or
// an entry array past the disk, a partition outside the usable blocks or
// overlapping another, absurd entry counts and sizes. What is wrong is left
// out and said in a note; the disk itself is never changed.
#ifndef HOST_FIRMWARE_PARTITION_TABLE_H_
#define HOST_FIRMWARE_PARTITION_TABLE_H_

#include "Firmware/BlockMedia.h"

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace host::fw {

enum class PartitionScheme : std::uint8_t { None, Mbr, Gpt };

struct Partition {
  std::uint32_t number;  // HD()'s: the MBR entry's (1 to 4) or the GPT entry's (from 1)
  std::uint64_t first;   // in blocks
  std::uint64_t blocks;
  bool systemPartition;  // an EFI system partition, by its type
  // The entry as the table holds it: a 16-byte MBR record or a GPT entry of 128 bytes.
  std::vector<std::byte> entry;
  std::array<std::byte, 16> signature{};  // HD()'s: the GPT entry's unique GUID; for MBR the disk's signature
};

struct PartitionTable {
  PartitionScheme scheme = PartitionScheme::None;
  std::vector<Partition> partitions;  // by number
  std::vector<std::string> notes;     // what was found wrong, each one line
};

// The largest GPT entry array believed: 1 MiB, 64 times what partitioning tools write.
inline constexpr std::uint64_t kMaxEntryArrayBytes = 1 << 20;
// The most notes a table gives, the last saying how many more faults it has.
inline constexpr std::size_t kMaxNotes = 16;

// Reads whole blocks from `lba`; false when they cannot be read.
using BlockReader = std::function<bool(std::uint64_t lba, std::span<std::byte> into)>;

// The table of a disk of `blocks` 512-byte blocks.
PartitionTable readPartitionTable(std::uint64_t blocks, const BlockReader& read);

}  // namespace host::fw

#endif
