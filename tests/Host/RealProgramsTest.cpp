// Real EFI programs from Debian's archive, run as a person runs them, where
// they show what no probe does; fetched once into the build folder by
// scripts/prepare, and skipped, saying so, where the archive was not reachable. memtest86+ finds the screen through
// LocateHandle, reads every mode and sets one, leaves boot services with the
// map's key and goes on to take the machine over; systemd-boot shows its menu, starts the entry the keys choose,
// a test image that draws on the screen, and the screenshot shows that
// drawing pixel for pixel; GRUB reads the keys given as typed after a pause
// once `cat` has emptied the keyboard.
#include "Common/GraphicsPicture.h"
#include "Common/PngRead.h"
#include "Common/ScratchFolder.h"
#include "Common/UefiHostRun.h"
#include "Firmware/Graphics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kPrograms = DEBIAN_PROGRAMS;
// The 32-bit build's uefi-host runs the images of both widths, the 64-bit one's X64 images only.
constexpr bool kBothWidths = sizeof(void*) == 4;

TEST(RealPrograms, MemtestSetsAModeLeavesBootServicesAndGoesOnToTakeTheMachine) {
  std::vector<std::string> images = {"memtest86+x64.efi"};
  if (kBothWidths) images.push_back("memtest86+ia32.efi");
  const std::filesystem::path folder = kPrograms / "boot";
  for (const std::string& image : images) {
    if (!std::filesystem::exists(folder / image)) {
      GTEST_SKIP() << folder / image
                   << " is missing: scripts/prepare fetches it from Debian's archive, which was not reachable";
    }
  }
  const ScratchFolder scratch("memtest");
  const auto png = scratch.path() / "screen.png";
  const auto modes = host::fw::graphicsModes(host::fw::kDefaultGraphicsMode).modes;
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    const UefiHostOutcome outcome =
        RunUefiHostIn(scratch, "--volume " + folder.string() + " --read-only --timeout 5 --trace --screenshot " +
                                   png.string() + " " + image);
    const std::string& trace = outcome.err;
    std::smatch set;
    ASSERT_TRUE(std::regex_search(
        trace, set, std::regex(R"(GraphicsOutput\.SetMode\(This=0x[0-9A-F]+, ModeNumber=(\d+)\) = Success \(0x0\))")))
        << trace.substr(0, 4000);
    const std::size_t queried = trace.find("GraphicsOutput.QueryMode(");
    std::smatch exited;
    ASSERT_TRUE(std::regex_search(
        trace, exited,
        std::regex(
            R"(BootServices\.GetMemoryMap\(.*\*MapKey=(\d+), .*\n.*BootServices\.ExitBootServices\(ImageHandle=0x[0-9A-F]+, MapKey=(\d+)\) \{\n.*\} = Success \(0x0\)\n)")))
        << trace.substr(0, 4000);
    EXPECT_EQ(exited[1].str(), exited[2].str()) << "the key of the map it read last";
    EXPECT_LT(queried, static_cast<std::size_t>(set.position(0)));
    EXPECT_LT(set.position(0), exited.position(0));
    // Past the exit it sets the machine up as its own, with instructions only the kernel may execute: that line
    // is where the run honestly ends.
    EXPECT_TRUE(std::regex_search(
        trace.substr(static_cast<std::size_t>(exited.position(0))),
        std::regex("\nuefi-host: " + std::regex_replace(image, std::regex(R"([.+])"), R"(\$&)") +
                   R"( executed the privileged instruction '[a-z ]+' at memtest86\+(x64|ia32)\.efi\+0x[0-9A-F]+\n)")))
        << trace.substr(static_cast<std::size_t>(exited.position(0)));
    EXPECT_EQ(outcome.exit, 1);
    // It wrote no text and draws nothing before that: the screen is black in the mode it set.
    const std::size_t mode = std::stoul(set[1].str());
    ASSERT_LT(mode, modes.size());
    const auto screen = ReadPng(png);
    ASSERT_TRUE(screen) << screen.error();
    EXPECT_EQ(screen->width, modes[mode].width);
    EXPECT_EQ(screen->height, modes[mode].height);
    EXPECT_EQ(PixelDifferences(*screen, std::vector<std::uint32_t>(screen->pixels.size(), 0)), 0u);
  }
}

TEST(RealPrograms, SystemdBootStartsTheEntryTheKeysChooseAndItsDrawingIsTheScreen) {
  const std::filesystem::path manager = kPrograms / "usr/lib/systemd/boot/efi/systemd-bootx64.efi";
  if (!std::filesystem::exists(manager)) {
    GTEST_SKIP() << manager << " is missing: scripts/prepare fetches it from Debian's archive, which was not reachable";
  }
  const ScratchFolder volume("systemd-boot");
  const std::filesystem::path& root = volume.path();
  std::filesystem::create_directories(root / "EFI" / "BOOT");
  std::filesystem::create_directories(root / "loader" / "entries");
  std::filesystem::copy_file(manager, root / "EFI" / "BOOT" / "BOOTX64.EFI");
  const std::filesystem::path x64Images =
      kBothWidths ? std::filesystem::path(EFI_TEST_IMAGES_DIR) / "X64" : std::filesystem::path(EFI_TEST_IMAGES_DIR);
  std::filesystem::copy_file(x64Images / "GraphicsProbe.efi", root / "probe.efi");
  std::ofstream(root / "loader" / "loader.conf") << "timeout 5\n";
  // The menu lists b first; with "reset" the probe ends the run once it has drawn.
  std::ofstream(root / "loader" / "entries" / "a.conf") << "title Screen probe\nefi /probe.efi\noptions reset\n";
  std::ofstream(root / "loader" / "entries" / "b.conf") << "title Screen kept\nefi /probe.efi\noptions keep\n";
  const ScratchFolder scratch("systemd-boot-run");
  const auto png = scratch.path() / "screen.png";
  const UefiHostOutcome outcome =
      RunUefiHostIn(scratch, "--volume " + root.string() + " --timeout 20 --keys '{Down}\n' --screenshot " +
                                 png.string() + " 'EFI\\BOOT\\BOOTX64.EFI'");
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  const std::size_t menu = outcome.out.find("Screen probe");
  EXPECT_NE(menu, std::string::npos) << outcome.out;
  EXPECT_LT(outcome.out.find("Screen kept"), menu) << outcome.out;
  EXPECT_EQ(outcome.out.find("kept mode"), std::string::npos) << "the entry the keys did not choose ran";
  const std::size_t drawn = outcome.out.find("SetMode(1024x768) 0 Mode is it yes 1024x768 FrameBufferSize 3145728\r\n");
  EXPECT_LT(menu, drawn);
  EXPECT_TRUE(outcome.out.ends_with("VideoToBltBuffer(the last pixel) 0 AB CD EF\r\n")) << outcome.out;
  const auto screen = ReadPng(png);
  ASSERT_TRUE(screen) << screen.error();
  ASSERT_EQ(screen->width, 1024u);
  ASSERT_EQ(screen->height, 768u);
  // The menu's text went with the screen systemd-boot cleared before it started the entry, the cursor it hid
  // still hidden.
  const std::size_t probe = outcome.out.find("LocateProtocol ");
  ASSERT_NE(probe, std::string::npos) << outcome.out;
  EXPECT_EQ(PixelDifferences(*screen, WithProbeText(GraphicsProbePicture(), outcome.out.substr(probe), false)), 0u);
}

// GRUB empties the keyboard once `cat` has paged its output, which throws away
// keys typed ahead: those after {Wait} come as typed later and reach its prompt.
TEST(RealPrograms, GrubReadsTheKeysTypedAfterAPauseOnceCatHasEmptiedTheKeyboard) {
  std::vector<std::filesystem::path> grubs = {kPrograms / "usr/lib/grub/x86_64-efi/monolithic/grubx64.efi"};
  if (kBothWidths) grubs.push_back(kPrograms / "usr/lib/grub/i386-efi/monolithic/grubia32.efi");
  for (const auto& grub : grubs) {
    if (!std::filesystem::exists(grub)) {
      GTEST_SKIP() << grub << " is missing: scripts/prepare fetches it from Debian's archive, which was not reachable";
    }
  }
  for (const auto& grub : grubs) {
    SCOPED_TRACE(grub.filename().string());
    const ScratchFolder volume("grub-keys");
    std::filesystem::copy_file(grub, volume.path() / grub.filename());
    std::ofstream(volume.path() / "Hello.txt") << "Hello from a file\n";
    const std::string keys = "'cat (hd0,msdos1)/Hello.txt\n{Wait}echo typed later\n{Wait}exit\n'";
    const ScratchFolder scratch("grub-keys-run");
    const UefiHostOutcome outcome =
        RunUefiHostIn(scratch, "--volume " + volume.path().string() + " --read-only --timeout 20 --keys " + keys +
                                   " " + grub.filename().string());
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    for (const char* shown : {"cat (hd0,msdos1)/Hello.txt\n\rHello from a file\n\r",
                              "grub> echo typed later\n\rtyped later\n\rgrub> exit"}) {
      EXPECT_NE(outcome.out.find(shown), std::string::npos) << shown << " in\n" << outcome.out << outcome.err;
    }
  }
}

}  // namespace
