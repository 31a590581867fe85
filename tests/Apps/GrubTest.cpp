// Debian's GRUB, a real boot loader, on the platform as on firmware: it
// probes the machine (the memory map, the interval timer and the serial
// ports, which it finds absent, the disks), reaches its prompt and runs the
// commands typed at it, and its own FAT driver reads the volume through the
// disk's blocks, and a disk image's partition through its own. scripts/prepare
// fetches it into the build folder.
#include "Common/AppFixture.h"
#include "Common/DiskImage.h"
#include "Common/ScratchVolume.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using apps::MakePlatform;
using apps::Options;
using apps::ScratchVolume;
using apps::Writes;

// What GRUB wrote, as one text: it writes character by character.
std::u16string Screen(const host::Platform& platform) {
  std::u16string text;
  for (const auto& write : Writes(platform)) text += write;
  return text;
}

class Grub : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(image_)) {
      GTEST_SKIP() << image_
                   << " is missing: scripts/prepare fetches it from Debian's archive, which was not reachable";
    }
  }
  const std::filesystem::path image_ = DEBIAN_GRUB_IMAGE;
};

TEST_F(Grub, ReachesItsPromptAndRunsTheCommandsTyped) {
  auto options = Options();
  options.volume = image_.parent_path();
  options.readOnlyVolume = true;
  options.echoConsole = false;
  options.keys = host::fw::keysOfText(u"echo hello from grub\nexit\n");
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const std::string line = image_.filename().string();
  const auto status = platform->runCommandLine(std::u16string(line.begin(), line.end()));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS) << "exit returns to the shell";
  const std::u16string screen = Screen(*platform);
  EXPECT_NE(screen.find(u"Welcome to GRUB!"), screen.npos);
  // Each key echoed as typed, Enter as a line break, then what echo printed.
  EXPECT_NE(screen.find(u"grub> echo hello from grub\n\rhello from grub\n\rgrub> exit"), screen.npos)
      << std::string(screen.begin(), screen.end());
  ASSERT_EQ(platform->imageRuns().size(), 1u);
  EXPECT_FALSE(platform->imageRuns()[0].stopped) << *platform->imageRuns()[0].stopped;
}

TEST_F(Grub, FindsTheVolumeAsThePartitionOfADiskAndReadsItsFiles) {
  ScratchVolume volume;
  volume.image(image_.string(), image_.filename().string())
      .file("EFI/BOOT/A long name.cfg", "echo \"Read through the blocks, a long name found\"\n")
      .file("EFI/BOOT/Hello.txt", "Hello");
  auto options = Options();
  options.volume = volume.path();
  options.readOnlyVolume = true;
  options.echoConsole = false;
  options.keys =
      host::fw::keysOfText(u"ls\nls (hd0,msdos1)/EFI/BOOT/\nsource \"(hd0,msdos1)/EFI/BOOT/A long name.cfg\"\nexit\n");
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const std::string line = image_.filename().string();
  const auto status = platform->runCommandLine(std::u16string(line.begin(), line.end()));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  const std::u16string screen = Screen(*platform);
  for (const std::u16string shown : {
           u"grub> ls\n\r(proc) (memdisk) (hd0) (hd0,msdos1) \n\r",
           u"grub> ls (hd0,msdos1)/EFI/BOOT/\n\rA long name.cfg Hello.txt \n\r",
           u"A long name.cfg\"\n\rRead through the blocks, a long name found\n\rgrub> exit",
       }) {
    EXPECT_NE(screen.find(shown), screen.npos) << std::string(shown.begin(), shown.end()) << " in\n"
                                               << std::string(screen.begin(), screen.end());
  }
}

// A disk image of the user's: GRUB finds its GPT partitions and, with its own FAT driver, a file
// dosfstools and mtools put on the first, as it would on a second disk of a machine.
TEST_F(Grub, ReadsAFileOfADiskImagesPartition) {
  TestDisk disk(kSmallDisk, kGptScript);
  const std::string at = disk.path().string();
  ScratchFolder files("grub-disk");
  std::ofstream(files.path() / "hello.cfg") << "echo \"Read from the disk image\"\n";
  const std::string make = "mkfs.fat --offset=64 " + at + " 256 >/dev/null 2>&1 && mcopy -i " + at + "@@32768 " +
                           (files.path() / "hello.cfg").string() + " ::/HELLO.CFG";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  auto options = Options();
  options.volume = image_.parent_path();
  options.readOnlyVolume = true;
  options.echoConsole = false;
  options.disks = {disk.open(false)};
  // Not cat: it reads the keys typed ahead as it prints, looking for one that stops it.
  options.keys = host::fw::keysOfText(u"ls\nls (hd1,gpt1)/\nsource (hd1,gpt1)/hello.cfg\nexit\n");
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const std::string line = image_.filename().string();
  const auto status = platform->runCommandLine(std::u16string(line.begin(), line.end()));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  const std::u16string screen = Screen(*platform);
  for (const std::u16string shown : {
           u"grub> ls\n\r(proc) (memdisk) (hd0) (hd0,msdos1) (hd1) (hd1,gpt2) (hd1,gpt1) \n\r",
           u"grub> ls (hd1,gpt1)/\n\rhello.cfg \n\r",
           u"hello.cfg\n\rRead from the disk image\n\rgrub> exit",
       }) {
    EXPECT_NE(screen.find(shown), screen.npos) << std::string(shown.begin(), shown.end()) << " in\n"
                                               << std::string(screen.begin(), screen.end());
  }
}

}  // namespace
