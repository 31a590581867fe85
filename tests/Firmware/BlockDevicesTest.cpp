// The volume as a disk: EFI_BLOCK_IO_PROTOCOL and EFI_DISK_IO_PROTOCOL on
// the disk's handle and on the volume's, its one partition, as a boot
// manager lists them; the sectors read the same by either; every request a
// device must refuse refused with its status; and the volume's files found
// and read through the blocks by a FAT reader of the image's own.
#include "Common/ScratchFolder.h"
#include "Common/ScratchVolume.h"
#include "Firmware/FatImage.h"
#include "Volume/VolumeFiles.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using apps::MakePlatform;
using apps::Options;
using apps::ScratchVolume;
using apps::Writes;

// Each test has the image disks.efi do one job on a fresh platform and compares what it writes on
// the console, line by line, with text built here. The fixture prepares the folder first and works
// out how many sectors its partition should have, since that number depends on the host's file
// system. The helpers put the changing parts, such as sizes and sums, into the form the image
// prints.
std::u16string Hex(std::uint64_t value) {
  constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  // The body runs once even for zero, which gives "0" and not an empty text. For 0x2F the F goes
  // in first and the 2 before it.
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// One char16_t for each byte, which holds for the ASCII text used here.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The sum the image prints of a file's bytes.
std::uint32_t Sum(const std::string& bytes) {
  // Wraps modulo 2^32, and depends on the order of the bytes: "AB" gives 65 * 31 + 66 = 2081, "BA"
  // 2111.
  std::uint32_t sum = 0;
  for (const unsigned char byte : bytes) sum = sum * 31 + byte;
  return sum;
}

// The folder is filled in the constructor, before a platform is made; a test may add files until
// it calls Run.
class BlockDevices : public testing::Test {
 protected:
  BlockDevices() {
    volume_.image(EFI_TEST_IMAGES_DIR "/Disks.efi", "disks.efi").file("Hello.txt", "Hello from the folder");
    const auto files = host::volume::VolumeFiles::mount(volume_.path(), true);
    const auto space = files->space();
    // With no space reported, the count is that of a volume of size 0.
    sectors_ = host::fw::FatImage::sectorsFor(space ? space->size : 0);
  }

  // A new platform for each call, so the lines returned are of this command alone. A failure to
  // make it is an EXPECT and an empty result, because ASSERT cannot be used in a function that
  // returns a value.
  std::vector<std::u16string> Run(const std::u16string& line) {
    auto options = Options();
    options.volume = volume_.path();
    // The volume is read-only, which the listing shows and the write refusals rely on.
    options.readOnlyVolume = true;
    auto platform = MakePlatform(options);
    EXPECT_TRUE(platform);
    if (!platform) return {};
    const auto status = platform->runCommandLine(line);
    EXPECT_TRUE(status) << status.error();
    return Writes(*platform);
  }

  ScratchVolume volume_;
  std::uint64_t sectors_ = 0;
};

TEST_F(BlockDevices, TheVolumeIsTheOnePartitionOfADisk) {
  // The last block is counted from the start of each device. The partition begins at block 0x800
  // of the disk, so with 0x10000 sectors its last block is FFFF and the disk's is 107FF.
  const std::u16string common = u" read-only yes present yes removable no block 512 align 0 last ";
  EXPECT_EQ(
      Run(u"disks.efi list"),
      (std::vector<std::u16string>{
          u"LocateHandleBuffer 0 handles 2\r\n",
          u"revision 2001F partition yes" + common + Hex(sectors_ - 1) + u" disk-io yes file-system yes\r\n",
          u"  last node 4,1 HD 1 start 800 size " + Hex(sectors_) + u" signature 55F1C0DE\r\n",
          u"revision 2001F partition no" + common + Hex(0x800 + sectors_ - 1) + u" disk-io yes file-system no\r\n",
          u"  last node 3,18\r\n",
      }));
}

TEST_F(BlockDevices, TheShellNamesTheirProtocols) {
  auto options = Options();
  options.volume = volume_.path();
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"dh"));
  const std::string dump = platform->consoleText(host::ConsoleId::ConOut);
  EXPECT_NE(dump.find(": DevicePath SimpleFileSystem BlockIo DiskIo PartitionInfo "
                      "C12A7328-F81F-11D2-BA4B-00A0C93EC93B\r\n"),
            dump.npos)
      << dump;
  // The line break straight after DiskIo keeps this from matching the partition's longer line.
  EXPECT_NE(dump.find(": DevicePath BlockIo DiskIo\r\n"), dump.npos) << dump;
}

TEST_F(BlockDevices, TheDiskHoldsAnMbrAndThePartitionAFat32BootSector) {
  EXPECT_EQ(Run(u"disks.efi sectors"),
            (std::vector<std::u16string>{
                u"disk ReadBlocks 0 0\r\n",
                u"mbr 55AA signature 55F1C0DE type EF first 800 sectors " + Hex(sectors_) + u"\r\n",
                u"disk ReadBlocks first 0\r\n",
                u"partition ReadBlocks 0 0\r\n",
                u"partition ReadDisk 3 0\r\n",
                u"same 512 oem UEFIHOST bytes/sector 512 type FAT32    signature 55AA\r\n",
            }));
}

TEST_F(BlockDevices, RequestsOutsideTheMediaOrOfPartBlocksAreRefusedAndWritesProtected) {
  // 8000000D is EFI_MEDIA_CHANGED, 80000004 EFI_BAD_BUFFER_SIZE, 80000002 EFI_INVALID_PARAMETER
  // and 80000008 EFI_WRITE_PROTECTED. A write naming other media gets the media status even though
  // the disk is write-protected, so that check takes precedence.
  EXPECT_EQ(Run(u"disks.efi refusals"), (std::vector<std::u16string>{
                                            u"other media 8000000D\r\n",
                                            u"part of a block 80000004\r\n",
                                            u"no buffer 80000002\r\n",
                                            u"past the last block 80000002\r\n",
                                            u"across the last block 80000002\r\n",
                                            u"wrapping around 80000002\r\n",
                                            u"the last block 0\r\n",
                                            u"nothing 0\r\n",
                                            u"WriteBlocks 80000008\r\n",
                                            u"WriteBlocks other media 8000000D\r\n",
                                            u"FlushBlocks 0\r\n",
                                            u"Reset 0\r\n",
                                            u"disk other media 8000000D\r\n",
                                            u"disk past the end 80000002\r\n",
                                            u"disk across the end 80000002\r\n",
                                            u"disk wrapping around 80000002\r\n",
                                            u"disk no buffer 80000002\r\n",
                                            u"disk the last byte 0\r\n",
                                            u"disk odd bytes 0\r\n",
                                            u"disk nothing at the end 0\r\n",
                                            u"WriteDisk 80000008\r\n",
                                        }));
}

TEST_F(BlockDevices, AFatReaderFindsTheFolderFilesThroughTheBlocks) {
  std::string big(100'000, '\0');
  // The pattern repeats every 23 bytes, which does not divide 512, so neighbouring sectors differ
  // and one read twice or out of place would show in the sum.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 23);
  volume_.file("A file with a long name.text", big);
  ScratchFolder outside("blocks-outside");
  std::ofstream(outside.path() / "secret.txt") << "not on the volume";
  // This link leads out of the volume and must not be found; the next stays inside and is read as
  // its target, 21 bytes long.
  std::filesystem::create_symlink(outside.path() / "secret.txt", volume_.path() / "out.txt");
  std::filesystem::create_symlink("Hello.txt", volume_.path() / "in.txt");
  const std::string hello = "Hello from the folder";
  // Short names are the 11 bytes of a FAT entry, eight and three, padded with spaces. The long
  // name loses its spaces, keeps six letters before ~1, and its extension is cut to TEX.
  const struct {
    std::u16string name;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"Hello.txt",
       {u"found Hello.txt as HELLO   TXT size 21\r\n", Wide(hello) + u"\r\n",
        u"read 0 bytes 21 sum " + Hex(Sum(hello)) + u"\r\n"}},
      {u"A file with a long name.text",
       {u"found A file with a long name.text as AFILEW~1TEX size 100000\r\n", Wide(big.substr(0, 40)) + u"\r\n",
        u"read 0 bytes 100000 sum " + Hex(Sum(big)) + u"\r\n"}},
      {u"in.txt",
       {u"found in.txt as IN      TXT size 21\r\n", Wide(hello) + u"\r\n",
        u"read 0 bytes 21 sum " + Hex(Sum(hello)) + u"\r\n"}},
      {u"out.txt", {u"not found 0\r\n"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.name.begin(), test.name.end()));
    EXPECT_EQ(Run(u"disks.efi type " + test.name), test.lines);
  }
}

}  // namespace
