// Debian's rEFInd, a boot manager that builds its menu from the volumes it
// finds by EFI_BLOCK_IO_PROTOCOL and the file systems on them: it finds the
// volume as a FAT partition of a disk and offers the program on it, as on
// firmware. scripts/prepare fetches it into the build folder; it is built
// for X64 only.
#include "Common/AppFixture.h"
#include "Common/ScratchVolume.h"

#include <filesystem>
#include <string>

namespace {

using apps::MakePlatform;
using apps::Options;
using apps::ScratchVolume;
using apps::Writes;

TEST(Refind, OffersWhatItFindsOnTheVolumeItFindsByItsBlocks) {
  const std::filesystem::path image = DEBIAN_REFIND_IMAGE;
  if (image.empty()) GTEST_SKIP() << "rEFInd is built for X64 only: the X64 host's tests run it";
  if (!std::filesystem::exists(image)) {
    GTEST_SKIP() << image << " is missing: scripts/prepare fetches it from Debian's archive, which was not reachable";
  }
  ScratchVolume volume;
  volume.image(image.string(), "refind_x64.efi");
  auto options = Options();
  options.volume = volume.path();
  options.readOnlyVolume = true;
  options.echoConsole = false;
  // Esc refreshes the menu and stops its countdown; then it waits for a key no one gives.
  const auto keys = host::fw::parseKeys(u"{Esc}");
  ASSERT_TRUE(keys) << keys.error();
  options.keys = *keys;
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"refind_x64.efi");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_ABORTED) << "it ends waiting for a key";
  std::u16string screen;
  for (const auto& write : Writes(*platform)) screen += write;
  const std::string text(screen.begin(), screen.end());
  EXPECT_NE(screen.find(u"rEFInd - Main Menu"), screen.npos) << text;
  EXPECT_NE(screen.find(u"Boot refind_x64.efi from "), screen.npos) << text;
  EXPECT_NE(screen.find(u" FAT volume"), screen.npos) << text;
}

}  // namespace
