// The partition table parser against disks sfdisk partitioned, as they are
// and as a careless tool or a hostile author leaves them: each fault is
// found, said in a note, and costs what it must and nothing more (the backup
// GPT stands in for a bad primary, a bad entry alone is dropped).
#include "Common/DiskImage.h"
#include "Firmware/PartitionTable.h"
#include "Support/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using host::fw::PartitionScheme;
using Bytes = std::vector<std::byte>;

constexpr std::uint64_t kBlocks = kSmallDisk / 512;
// The backup header sits in the disk's last block: 0x7FF on this disk of 0x800 blocks, the number
// the expected notes spell out.
constexpr std::uint64_t kBackup = kBlocks - 1;

// Copies the whole disk out, so a case can damage the bytes in memory and leave the disk as it
// was.
Bytes Contents(const TestDisk& disk) {
  const std::string text = disk.read(0, disk.size());
  const auto bytes = std::as_bytes(std::span(text));
  return {bytes.begin(), bytes.end()};
}

// Reads a little-endian number of `count` bytes, from the highest byte down: 34 12 gives 0x12
// first, then 0x1234. Nothing checks that the bytes lie inside the disk.
std::uint64_t Get(const Bytes& disk, std::uint64_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count; i-- > 0;) value = value << 8 | std::to_integer<std::uint64_t>(disk[at + i]);
  return value;
}

// The inverse of Get: the lowest byte goes first, and bits of `value` above `count` bytes are
// dropped.
void Put(Bytes& disk, std::uint64_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) disk[at + i] = std::byte((value >> (8 * i)) & 0xFF);
}

// The GPT header at `lba` sealed again over what its fields say, as a tool that means the damage does.
void Seal(Bytes& disk, std::uint64_t lba) {
  const std::uint64_t header = lba * 512;
  // The fields read here are the array's LBA at 72, the entry count at 80 and the entry size at
  // 84. All are taken after the damage, so the checksums follow the damaged values.
  const std::uint64_t array = Get(disk, header + 72, 8) * 512;
  const std::uint64_t arrayBytes = Get(disk, header + 80, 4) * Get(disk, header + 84, 4);
  // Some cases point the array off the disk or make it huge. The entries' checksum is then left
  // alone and only the header is sealed. Subtracting from the disk's size, once `array` is known
  // to be below it, keeps the comparison from wrapping.
  if (array < disk.size() && arrayBytes <= disk.size() - array) {
    // The entries' CRC at 88 is itself covered by the header's CRC, so it has to be written first.
    Put(disk, header + 88, host::crc32(std::span(disk).subspan(array, arrayBytes)), 4);
  }
  // The header's CRC is taken with its own field at zero; a stale value left here would give a
  // checksum no reader agrees with.
  Put(disk, header + 16, 0, 4);
  // The cap keeps a damaged header size, such as 0x10000, from running the checksum beyond the
  // header's block.
  const std::uint64_t size = std::min<std::uint64_t>(Get(disk, header + 12, 4), 512);
  Put(disk, header + 16, host::crc32(std::span(disk).subspan(header, size)), 4);
}

// An entry's field set in both copies of the array, both headers sealed again.
void SetEntry(Bytes& disk, unsigned entry, std::uint64_t offset, std::uint64_t value) {
  // Changing both copies keeps primary and backup in agreement, so the parser gets as far as
  // judging the entry and has no reason to turn to the backup.
  for (const std::uint64_t header : {std::uint64_t{1}, kBackup}) {
    // Each header says where its own array starts. `entry` counts from 0 while the notes count
    // from 1, so SetEntry(disk, 1, ...) shows up as entry 2. Offset 32 is the first block, 40 the
    // last block (inclusive), and 0 the start of the type, where any nonzero value marks the entry
    // used.
    Put(disk, Get(disk, header * 512 + 72, 8) * 512 + entry * 128 + offset, value, 8);
    Seal(disk, header);
  }
}

struct Expected {
  std::uint32_t number;
  std::uint64_t first;
  std::uint64_t blocks;
  bool system;
};

// One disk, the damage done to it, and all the parser should then report. The notes are compared
// whole and in order, so a change of wording in the parser has to be made here too.
struct Case {
  const char* what;
  std::string_view script;
  std::function<void(Bytes&)> damage;
  PartitionScheme scheme;
  std::vector<Expected> partitions;
  std::vector<std::string> notes;
};

// The partitions touch without overlapping: the first takes blocks 64 to 575 and the second starts
// at 576.
const std::vector<Expected> kBoth = {{1, 64, 512, true}, {2, 576, 448, false}};

// 126 entries at block 0: the first 15 named, then how many more.
std::vector<std::string> ManyFaults() {
  std::vector<std::string> notes;
  // Entries 3 to 128 are faulty, 126 in all. The notes name 15 of them, 3 to 17, and count the
  // other 111 in one last line.
  for (unsigned entry = 3; entry < 18; ++entry) {
    notes.push_back("GPT entry " + std::to_string(entry) +
                    " gives blocks 0x0 to 0x0, outside the usable blocks 0x22 to 0x7DE: it is no partition");
  }
  notes.push_back("and 111 more faults of the table");
  return notes;
}

TEST(PartitionTable, FindsThePartitionsAndWhatIsWrongWithTheTable) {
  // Inverting a byte always changes it, and without Seal the checksum over it no longer matches.
  // Byte 60 of a header lies past the signature, so the CRC alone fails; byte 130 of the array is
  // in the second entry; byte 0 of the backup breaks its signature.
  const auto flip = [](std::uint64_t at) { return [at](Bytes& disk) { disk[at] ^= std::byte{0xFF}; }; };
  const Case cases[] = {
      {"a GPT as sfdisk wrote it", kGptScript, [](Bytes&) {}, PartitionScheme::Gpt, kBoth, {}},
      {"a primary header that fails its CRC",
       kGptScript,
       flip(512 + 60),
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header fails its CRC: the backup at LBA 0x7FF is used"}},
      {"primary entries that fail their CRC",
       kGptScript,
       flip(2 * 512 + 130),
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header has entries that fail their CRC: the backup at LBA 0x7FF is used"}},
      {"a bad backup",
       kGptScript,
       flip(kBackup * 512),
       PartitionScheme::Gpt,
       kBoth,
       {"the backup GPT header at LBA 0x7FF has no GPT signature"}},
      {"both headers bad",
       kGptScript,
       [&](Bytes& disk) {
         // With no sound copy left there are no partitions, yet the scheme stays Gpt, so the disk
         // is not taken for one without a table.
         flip(512 + 60)(disk);
         flip(kBackup * 512 + 60)(disk);
       },
       PartitionScheme::Gpt,
       {},
       {"the primary GPT header fails its CRC, and the backup at LBA 0x7FF fails its CRC: the disk has no "
        "partitions"}},
      {"a primary header that says it is elsewhere",
       kGptScript,
       [](Bytes& disk) {
         // Resealed, as in the cases that follow, so the CRC passes and the check of the field
         // itself has to catch the fault.
         Put(disk, 512 + 24, 5, 8);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header says it is at LBA 0x5: the backup at LBA 0x7FF is used"}},
      {"an absurd entry count",
       kGptScript,
       [](Bytes& disk) {
         // At 128 bytes each these entries would take about 512 GiB. The limit in the note,
         // 1048576 bytes, is 8192 entries of that size.
         Put(disk, 512 + 80, 0xFFFFFFFF, 4);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header gives 4294967295 entries of 128 bytes, more than 1048576 bytes of them: the backup "
        "at LBA 0x7FF is used"}},
      {"an entry size that is no power of two",
       kGptScript,
       [](Bytes& disk) {
         // 128 entries of 200 bytes are 25600 bytes, which still fit on the disk, so the entries'
         // checksum is right as well and only the size is at fault.
         Put(disk, 512 + 84, 200, 4);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header gives an entry size of 0xC8: the backup at LBA 0x7FF is used"}},
      {"a header size past its block",
       kGptScript,
       [](Bytes& disk) {
         Put(disk, 512 + 12, 0x10000, 4);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header gives a header size of 0x10000: the backup at LBA 0x7FF is used"}},
      {"entries that wrap around the disk's end",
       kGptScript,
       [](Bytes& disk) {
         // Adding the array's 32 blocks to this LBA wraps to 0x10, which looks like a block on the
         // disk; a bounds check that adds first would be fooled.
         Put(disk, 512 + 72, 0xFFFFFFFFFFFFFFF0, 8);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header gives its entries, 32 blocks, at LBA 0xFFFFFFFFFFFFFFF0, outside the disk or over "
        "the header or the usable blocks: the backup at LBA 0x7FF is used"}},
      {"entries over the usable blocks",
       kGptScript,
       [](Bytes& disk) {
         // The array's 128 entries of 128 bytes fill 32 blocks, 100 to 131 here: on the disk, but
         // inside the usable blocks 0x22 to 0x7DE.
         Put(disk, 512 + 72, 100, 8);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header gives its entries, 32 blocks, at LBA 0x64, outside the disk or over the header or "
        "the usable blocks: the backup at LBA 0x7FF is used"}},
      {"usable blocks past the disk",
       kGptScript,
       [](Bytes& disk) {
         // The last usable block at its largest value: one more than it wraps to 0.
         Put(disk, 512 + 48, 0xFFFFFFFFFFFFFFFF, 8);
         Seal(disk, 1);
       },
       PartitionScheme::Gpt,
       kBoth,
       {"the primary GPT header gives usable blocks 0x22 to 0xFFFFFFFFFFFFFFFF, which do not fit between the "
        "headers of a disk of 0x800 blocks: the backup at LBA 0x7FF is used"}},
      {"an entry past the usable blocks",
       kGptScript,
       [](Bytes& disk) { SetEntry(disk, 1, 40, 5000); },
       PartitionScheme::Gpt,
       {{1, 64, 512, true}},
       {"GPT entry 2 gives blocks 0x240 to 0x1388, outside the usable blocks 0x22 to 0x7DE: it is no partition"}},
      {"an entry that ends before it starts",
       kGptScript,
       [](Bytes& disk) { SetEntry(disk, 0, 40, 63); },
       PartitionScheme::Gpt,
       {{2, 576, 448, false}},
       {"GPT entry 1 gives blocks 0x40 to 0x3F, outside the usable blocks 0x22 to 0x7DE: it is no partition"}},
      {"overlapping entries",
       kGptScript,
       [](Bytes& disk) { SetEntry(disk, 1, 32, 500); },
       PartitionScheme::Gpt,
       {},
       {"GPT entry 2 overlaps entry 1: neither is a partition"}},
      {"many faulty entries", kGptScript,
       [](Bytes& disk) {
         // Entries 1 and 2 stay as they were, so both partitions are still found beside the 126
         // faults.
         for (unsigned entry = 2; entry < 128; ++entry) SetEntry(disk, entry, 0, 1);  // used, at block 0
       },
       PartitionScheme::Gpt, kBoth, ManyFaults()},
      {"an MBR as sfdisk wrote it", kMbrScript, [](Bytes&) {}, PartitionScheme::Mbr, kBoth, {}},
      {"an MBR entry past the disk",
       kMbrScript,
       [](Bytes& disk) { Put(disk, 446 + 16 + 12, 0xFFFFFFFF, 4); },
       PartitionScheme::None,
       {},
       {"MBR entry 2 gives blocks 0x240 to 0x10000023E, outside the disk's blocks 0x1 to 0x7FF: the MBR is no "
        "partition table"}},
      {"an MBR entry over the MBR",
       kMbrScript,
       [](Bytes& disk) { Put(disk, 446 + 8, 0, 4); },
       PartitionScheme::None,
       {},
       {"MBR entry 1 gives blocks 0x0 to 0x1FF, outside the disk's blocks 0x1 to 0x7FF: the MBR is no partition "
        "table"}},
      {"overlapping MBR entries",
       kMbrScript,
       [](Bytes& disk) { Put(disk, 446 + 16 + 8, 100, 4); },
       PartitionScheme::None,
       {},
       {"MBR entry 2 overlaps entry 1: neither is a partition: the MBR is no partition table"}},
      {"an extended MBR entry",
       kMbrScript,
       [](Bytes& disk) {
         // In the third MBR entry the type is at 4, the first block at 8 and the block count at
         // 12. Blocks 1100 to 1199 are on the disk and clear of the other two partitions, so the
         // extended type is the only thing to note.
         Put(disk, 446 + 32 + 4, 0x05, 1);
         Put(disk, 446 + 32 + 8, 1100, 4);
         Put(disk, 446 + 32 + 12, 100, 4);
       },
       PartitionScheme::Mbr,
       kBoth,
       {"MBR entry 3 is an extended partition, whose logical partitions are not listed"}},
      {"no table", "", [](Bytes&) {}, PartitionScheme::None, {}, {}},
  };
  // Partitioned once each; every case damages a copy.
  const TestDisk gpt(kSmallDisk, kGptScript);
  const TestDisk mbr(kSmallDisk, kMbrScript);
  const Bytes gptBytes = Contents(gpt);
  const Bytes mbrBytes = Contents(mbr);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A script that is neither of the two, the empty one, gets a disk of zeros.
    Bytes bytes = test.script == kGptScript ? gptBytes : test.script == kMbrScript ? mbrBytes : Bytes(kSmallDisk);
    test.damage(bytes);
    const auto table = host::fw::readPartitionTable(kBlocks, [&](std::uint64_t lba, std::span<std::byte> into) {
      // Testing `lba` first keeps kBlocks - lba from wrapping. A read outside the disk fails as a
      // device's would, so the parser cannot reach past the buffer.
      if (lba > kBlocks || into.size() / 512 > kBlocks - lba) return false;
      std::memcpy(into.data(), bytes.data() + lba * 512, into.size());
      return true;
    });
    EXPECT_EQ(table.scheme, test.scheme);
    std::vector<Expected> found;
    for (const auto& partition : table.partitions) {
      found.push_back({partition.number, partition.first, partition.blocks, partition.systemPartition});
    }
    EXPECT_EQ(found.size(), test.partitions.size());
    // A wrong count has been reported above without ending the test, so the loop stops at the
    // shorter list.
    for (std::size_t i = 0; i < std::min(found.size(), test.partitions.size()); ++i) {
      EXPECT_EQ(found[i].number, test.partitions[i].number);
      EXPECT_EQ(found[i].first, test.partitions[i].first);
      EXPECT_EQ(found[i].blocks, test.partitions[i].blocks);
      EXPECT_EQ(found[i].system, test.partitions[i].system);
    }
    EXPECT_EQ(table.notes, test.notes);
  }
}

// A disk that cannot be read gives no partitions, and says so; one whose GPT entries cannot be read uses the backup.
TEST(PartitionTable, BlocksThatCannotBeReadAreNoTable) {
  TestDisk disk(kSmallDisk, kGptScript);
  const Bytes bytes = Contents(disk);
  const auto readingAllBut = [&](std::uint64_t bad) {
    // `bad` is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns; `bytes` outlives both and can be a reference.
    return [&, bad](std::uint64_t lba, std::span<std::byte> into) {
      // A read fails if the bad block is anywhere in it: with block 3 bad, the 32 blocks of
      // entries from LBA 2 are refused, while the header at LBA 1 still reads.
      if (lba <= bad && bad < lba + into.size() / 512) return false;
      std::memcpy(into.data(), bytes.data() + lba * 512, into.size());
      return true;
    };
  };
  // Block 0 holds the MBR, which has no second copy, so losing it leaves nothing to fall back on.
  EXPECT_EQ(host::fw::readPartitionTable(kBlocks, readingAllBut(0)).notes,
            std::vector<std::string>{"the MBR cannot be read"});
  const auto table = host::fw::readPartitionTable(kBlocks, readingAllBut(3));
  EXPECT_EQ(table.partitions.size(), 2u);
  EXPECT_EQ(table.notes,
            std::vector<std::string>{
                "the primary GPT header has entries that cannot be read: the backup at LBA 0x7FF is used"});
}

}  // namespace
