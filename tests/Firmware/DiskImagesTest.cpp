// Disk images of the user's (--disk) as a machine's disks: each disk and
// each partition sfdisk made on it a handle with its device path, HD() node
// and partition information, as a boot manager lists them; blocks read as
// the file holds them and written into it, never past a partition's end nor
// into a disk given read-only; a disk larger than 4 GiB reached whole at
// either width; the shell's map and dh naming what they are.
#include "Common/AppFixture.h"
#include "Common/DiskImage.h"
#include "Common/ScratchVolume.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using apps::MakePlatform;
using apps::Options;
using apps::ProbeLines;
using apps::ScratchVolume;

// Disk files are partitioned and marked with known bytes, then handed to a platform on which
// diskprobe.efi lists, reads and writes them by handle number. The tests check both what the probe
// prints and what the file holds afterwards, so a write that reports success but lands elsewhere
// is caught. The volume's own disk and partition take numbers 0 and 1, so the first disk given is
// 2 and its partitions follow from 3. Block numbers and byte offsets on the probe's command lines
// are hexadecimal.
constexpr std::uint64_t kPartition2 = 576 * 512;  // where kGptScript's and kMbrScript's second partition starts

class DiskImages : public testing::Test {
 protected:
  DiskImages() { volume_.image(EFI_TEST_IMAGES_DIR "/DiskProbe.efi", "diskprobe.efi"); }

  // `readOnly` is for all the disks together and has to fit how they were opened: a descriptor
  // opened for reading is refused when it is false.
  host::PlatformOptions With(std::vector<host::DiskImage> disks, bool readOnly = false) const {
    auto options = Options();
    options.volume = volume_.path();
    options.disks = std::move(disks);
    options.readOnlyDisks = readOnly;
    return options;
  }

  // The probe's lines after those of the volume's disk and partition, which come first.
  static std::vector<std::u16string> AfterTheVolume(std::vector<std::u16string> lines) {
    // A shorter list is returned whole, since stepping two past its beginning would be undefined,
    // and the comparison then shows what was printed.
    return lines.size() < 2 ? lines : std::vector<std::u16string>(lines.begin() + 2, lines.end());
  }

  ScratchVolume volume_;
};

TEST_F(DiskImages, EachDiskAndEachPartitionIsAHandleAsFirmwareMakesThem) {
  TestDisk gpt(kSmallDisk, kGptScript);
  TestDisk mbr(kSmallDisk, kMbrScript);
  auto platform = MakePlatform(With({gpt.open(false), mbr.open(false)}));
  // A partition's last block is relative to itself, while its entry range is on the disk: start 40
  // and size 200 give last 1FF and entry 40-23F. In the signatures 4333 reads 3343, and the MBR's
  // CDAB3412 is the number 1234ABCD.
  ASSERT_TRUE(platform);
  // The GUIDs as the entries hold them (their first three fields little-endian), the MBR's signature too.
  EXPECT_EQ(AfterTheVolume(ProbeLines(*platform, u"diskprobe.efi list")),
            (std::vector<std::u16string>{
                u"2 disk last 7FF read-only no Sata 1\r\n",
                u"3 partition last 1FF read-only no HD 1 GPT start 40 size 200 signature "
                u"11111111222233438444555555555555 info 1000 2 system 1 entry 40-23F EFI system esp\r\n",
                u"4 partition last 1BF read-only no HD 2 GPT start 240 size 1C0 signature "
                u"AAAAAAAABBBBCC4C8DDDEEEEEEEEEEEE info 1000 2 system 0 entry 240-3FF data\r\n",
                u"5 disk last 7FF read-only no Sata 2\r\n",
                u"6 partition last 1FF read-only no HD 1 MBR start 40 size 200 signature CDAB3412 info 1000 1 "
                u"system 1 type EF esp\r\n",
                u"7 partition last 1BF read-only no HD 2 MBR start 240 size 1C0 signature CDAB3412 info 1000 1 "
                u"system 0 type 83\r\n",
            }));
  EXPECT_TRUE(platform->diskNotes().empty());
}

TEST_F(DiskImages, BlocksAreTheFilesAndWritesReachItInsideTheirPartitionOnly) {
  TestDisk disk(kSmallDisk, kGptScript);
  disk.write(kPartition2, "the second partition's first block");
  // The partition is 448 blocks (0x1C0) long, so this text begins at the first byte beyond it.
  disk.write(kPartition2 + 448 * 512, "after the second partition");
  auto platform = MakePlatform(With({disk.open(false)}));
  ASSERT_TRUE(platform);
  // Handle 2 is the disk and 4 its second partition. Byte 48004 of the disk is 4 into the text at
  // kPartition2 (0x48000), past "the ". Byte 3FE of the partition is the second last of its block
  // 1, so XY ends that block without crossing into the next.
  const struct {
    std::u16string line;
    std::vector<std::u16string> said;
  } steps[] = {
      {u"diskprobe.efi read 4 0 1", {u"ReadBlocks 0\r\n", u"the second parti\r\n"}},
      {u"diskprobe.efi read-bytes 2 48004 6", {u"ReadDisk 0\r\n", u"second\r\n"}},
      {u"diskprobe.efi write 4 1 written", {u"WriteBlocks 0\r\n", u"FlushBlocks 0\r\n"}},
      {u"diskprobe.efi write-bytes 4 3FE XY", {u"WriteDisk 0\r\n"}},
      // Past the partition's last block, or its last byte, is another's: refused whole.
      {u"diskprobe.efi write 4 1C0 over", {u"WriteBlocks 80000002\r\n", u"FlushBlocks 0\r\n"}},
      {u"diskprobe.efi write-bytes 4 37FFF XY", {u"WriteDisk 80000002\r\n"}},
      {u"diskprobe.efi read 4 1 1", {u"ReadBlocks 0\r\n", u"writtenwrittenwr\r\n"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.line.begin(), step.line.end()));
    // ProbeLines returns the console's writes from the beginning, so those of earlier steps are
    // skipped by their count.
    const std::size_t before = platform->consoleWrites().size();
    const auto lines = ProbeLines(*platform, step.line);
    EXPECT_EQ(std::vector<std::u16string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), step.said);
  }
  // Read from the file itself, not through the platform: the accepted writes are in place, and the
  // text after the partition is untouched by the refused ones.
  EXPECT_EQ(disk.read(kPartition2 + 512, 16), "writtenwrittenwr");
  EXPECT_EQ(disk.read(kPartition2 + 0x3FE, 2), "XY");
  EXPECT_EQ(disk.read(kPartition2 + 448 * 512, 26), "after the second partition");
  EXPECT_EQ(disk.size(), kSmallDisk);
}

TEST_F(DiskImages, AReadOnlyDiskRefusesEveryWrite) {
  TestDisk disk(kSmallDisk, kGptScript);
  // The whole disk is kept, to show at the end that no byte of it changed.
  const std::string before = disk.read(0, kSmallDisk);
  auto platform = MakePlatform(With({disk.open(true)}, true));
  ASSERT_TRUE(platform);
  const auto lines = ProbeLines(*platform, u"diskprobe.efi write 2 0 gone");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"WriteBlocks 80000008\r\n");
  // Flushing succeeds although the write before it was refused with EFI_WRITE_PROTECTED.
  EXPECT_EQ(lines[1], u"FlushBlocks 0\r\n");
  // The lines of the first command are still in the result, so only the last is looked at.
  const auto written = ProbeLines(*platform, u"diskprobe.efi write-bytes 3 0 gone");
  EXPECT_EQ(written.back(), u"WriteDisk 80000008\r\n");
  const auto listed = ProbeLines(*platform, u"diskprobe.efi list");
  EXPECT_NE(listed.back().find(u" read-only yes "), std::u16string::npos);
  EXPECT_EQ(disk.read(0, kSmallDisk), before);
}

// At IA32 too: no offset passes through 32 bits on its way to the file.
TEST_F(DiskImages, ADiskLargerThan4GiBIsReachedWhole) {
  constexpr std::uint64_t kFirst = 9437184;  // 4.5 GiB in
  TestDisk disk(std::uint64_t{5} << 30, "label: gpt\nstart=9437184, size=2048\n");
  // Block 1 of the partition, at byte 0x120000200 of the disk; the probe reads it below once by
  // block through the partition and once by byte through the disk.
  disk.write(kFirst * 512 + 512, "beyond 4 GiB");
  auto platform = MakePlatform(With({disk.open(false)}));
  ASSERT_TRUE(platform);
  const auto lines = AfterTheVolume(ProbeLines(*platform, u"diskprobe.efi list"));
  ASSERT_EQ(lines.size(), 2u);
  // 5 GiB is 0xA00000 blocks, so the last is 9FFFFF.
  EXPECT_TRUE(lines[0].starts_with(u"2 disk last 9FFFFF ")) << std::string(lines[0].begin(), lines[0].end());
  EXPECT_NE(lines[1].find(u" start 900000 size 800 "), std::u16string::npos);
  const std::size_t before = platform->consoleWrites().size();
  ProbeLines(*platform, u"diskprobe.efi read 3 1 1");
  ProbeLines(*platform, u"diskprobe.efi read-bytes 2 120000200 6");
  ProbeLines(*platform, u"diskprobe.efi write 3 2 high");
  const auto said = apps::Writes(*platform);
  EXPECT_EQ(std::vector<std::u16string>(said.begin() + static_cast<std::ptrdiff_t>(before), said.end()),
            (std::vector<std::u16string>{u"ReadBlocks 0\r\n", u"beyond 4 GiB....\r\n", u"ReadDisk 0\r\n", u"beyond\r\n",
                                         u"WriteBlocks 0\r\n", u"FlushBlocks 0\r\n"}));
  EXPECT_EQ(disk.read(kFirst * 512 + 1024, 8), "highhigh");
  // An offset cut to 32 bits would have put the write here, at 0x20000400 instead of 0x120000400.
  EXPECT_EQ(disk.read(kFirst * 512 + 1024 - (std::uint64_t{1} << 32), 8), std::string(8, '\0'))
      << "nothing landed 4 GiB lower";
}

TEST_F(DiskImages, WhatIsWrongWithATableIsNoted) {
  TestDisk disk(kSmallDisk, kGptScript);
  disk.write(512 + 60, "?");  // into the primary header's disk GUID, which its CRC covers
  auto platform = MakePlatform(With({disk.open(false)}));
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->diskNotes(),
            std::vector<std::string>{"the disk " + disk.path().string() +
                                     ": the primary GPT header fails its CRC: the backup at LBA 0x7FF is used"});
  // The disk and both partitions are still listed, from the backup's entries.
  EXPECT_EQ(AfterTheVolume(ProbeLines(*platform, u"diskprobe.efi list")).size(), 3u);
}

TEST_F(DiskImages, WhatIsNoDiskIsRefused) {
  TestDisk disk(kSmallDisk, "");
  TestDisk odd(kSmallDisk + 100, "");
  // Opened for reading and given as read-only, so that being a folder is what it is refused for,
  // not a lack of write access.
  const int folder = open(volume_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const struct {
    const char* what;
    host::DiskImage given;
    bool readOnly;
    std::string error;
  } cases[] = {
      {"no descriptor", {"lost.img", -1}, false, "the disk lost.img was not handed over open"},
      {"a folder", {"folder", folder}, true, "the disk folder is not a regular file"},
      {"a size of part blocks", odd.open(true), true,
       "the disk " + odd.path().string() + " is 1048676 bytes, not a whole number of 512-byte blocks"},
      {"a disk to write opened for reading", disk.open(true), false,
       "the disk " + disk.path().string() + " is not open for writing"},
  };
  // Platform::create is called directly because the failure and its message are the result wanted
  // here.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto platform = host::Platform::create(With({test.given}, test.readOnly));
    ASSERT_FALSE(platform);
    EXPECT_EQ(platform.error(), test.error);
  }
  close(folder);
}

TEST_F(DiskImages, TheShellMapsAndNamesThem) {
  TestDisk disk(kSmallDisk, kGptScript);
  auto platform = MakePlatform(With({disk.open(false)}));
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"map"));
  const std::string map = platform->consoleText(host::ConsoleId::ConOut);
  // The volume's disk is at Sata port 0, and the user's disks follow from port 1.
  const std::string volumeDisk = "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
  const std::string disk1 = "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)";
  // The volume's partition's size depends on the host's file system.
  const std::size_t blk0 = map.find("     BLK0: Alias(s):\r\n" + volumeDisk + "\r\n     BLK1: Alias(s):\r\n" +
                                    volumeDisk + "/HD(1,MBR,0x55F1C0DE,0x800,");
  ASSERT_NE(blk0, std::string::npos) << map;
  // Matching the end also shows that no device is mapped after the second partition.
  EXPECT_TRUE(map.ends_with("     BLK2: Alias(s):\r\n" + disk1 + "\r\n     BLK3: Alias(s):\r\n" + disk1 +
                            "/HD(1,GPT,11111111-2222-4333-8444-555555555555,0x40,0x200)\r\n     BLK4: Alias(s):\r\n" +
                            disk1 + "/HD(2,GPT,AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE,0x240,0x1C0)\r\n"))
      << map;
  ASSERT_TRUE(platform->runCommandLine(u"dh"));
  // The console text goes on growing, so the part map wrote is cut off and dh's output is searched
  // alone.
  const std::string handles = platform->consoleText(host::ConsoleId::ConOut).substr(map.size());
  // The system partition is named with its type GUID and the data partition without one. Each text
  // runs to the line break, so a shorter one cannot match the beginning of a longer line.
  for (const char* named : {": SimpleTextOut GraphicsOutput\r\n", ": DevicePath BlockIo DiskIo\r\n",
                            ": DevicePath BlockIo DiskIo PartitionInfo C12A7328-F81F-11D2-BA4B-00A0C93EC93B\r\n",
                            ": DevicePath BlockIo DiskIo PartitionInfo\r\n"}) {
    EXPECT_NE(handles.find(named), std::string::npos) << named << " in\n" << handles;
  }
}

}  // namespace
