// The partition table parser over any disk: the input's first 8 bytes say
// how many blocks the disk has (at least those the rest fills, as a disk can
// be far larger than what it holds), the rest are its first blocks and,
// when the disk is larger, its last ones too, so that a backup header can be
// where a parser looks for it; the blocks between read as zeros. Whatever the
// table says, each partition found lies on the disk past its first block,
// none overlaps another, each number is its own, and each of its few notes is one line.
#include "Firmware/PartitionTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t claimed = 0;
  std::memcpy(&claimed, data, 8);
  std::vector<std::byte> held(reinterpret_cast<const std::byte*>(data + 8),
                              reinterpret_cast<const std::byte*>(data + size));
  held.resize((held.size() + 511) / 512 * 512);
  const std::uint64_t heldBlocks = held.size() / 512;
  const std::uint64_t blocks = std::max(heldBlocks, claimed % kMaxBlocks);
  // A disk larger than what is held shows the held blocks at its start and again at its end.
  const auto blockAt = [&](std::uint64_t lba) -> const std::byte* {
    if (lba < heldBlocks) return held.data() + lba * 512;
    if (blocks - lba <= heldBlocks) return held.data() + (heldBlocks - (blocks - lba)) * 512;
    return nullptr;
  };
  const auto table = host::fw::readPartitionTable(blocks, [&](std::uint64_t lba, std::span<std::byte> into) {
    if (lba >= blocks || into.size() / 512 > blocks - lba) fail("a read past the disk");
    for (std::size_t at = 0; at < into.size(); at += 512) {
      const std::byte* block = blockAt(lba + at / 512);
      if (block) {
        std::memcpy(into.data() + at, block, 512);
      } else {
        std::memset(into.data() + at, 0, 512);
      }
    }
    return true;
  });
  std::set<std::uint32_t> numbers;
  for (const auto& partition : table.partitions) {
    if (partition.blocks == 0 || partition.first == 0 || partition.first >= blocks ||
        partition.blocks > blocks - partition.first) {
      fail("a partition outside the disk");
    }
    if (!numbers.insert(partition.number).second) fail("two partitions of one number");
    if (partition.entry.size() != 16 && partition.entry.size() != 128) fail("an entry of neither table's size");
    for (const auto& other : table.partitions) {
      if (&other != &partition && partition.first < other.first + other.blocks &&
          other.first < partition.first + partition.blocks) {
        fail("overlapping partitions");
      }
    }
  }
  if (table.notes.size() > host::fw::kMaxNotes) fail("more notes than a table gives");
  for (const auto& note : table.notes) {
    if (note.empty() || note.find('\n') != std::string::npos) fail("a note that is not one line");
  }
  return 0;
}
