// --screenshot as people use it: the PNG file uefi-host writes once the run
// ends, read back and compared pixel by pixel with what the test image drew,
// the screen carried from one command line's worker to the next, and the
// file checked by libpng's own pngfix where it is installed; and the
// supervisor's check of the mode a worker's image code could have written.
#include "Common/GraphicsPicture.h"
#include "Common/PngRead.h"
#include "Common/ScratchFolder.h"
#include "Common/UefiHostRun.h"
#include "Supervisor/Screen.h"
#include "Support/SharedScreen.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

UefiHostOutcome RunUefiHost(const ScratchFolder& scratch, const std::string& arguments, const std::string& input) {
  return RunUefiHostIn(scratch, std::string("--volume ") + EFI_TEST_IMAGES_DIR + " " + arguments, input);
}

TEST(Screenshot, TheFileShowsWhatTheImageDrewAsTheLastLineLeftIt) {
  const ScratchFolder scratch("screenshot");
  const auto png = scratch.path() / "screen.png";
  const struct {
    const char* name;
    std::string arguments;
    std::string input;
    std::string lastLine;
  } runs[] = {
      {"the command line's", "--screenshot " + png.string() + " graphicsprobe.efi", "",
       "VideoToBltBuffer(the last pixel) 0 AB CD EF\r\n"},
      // Each line runs in a worker of its own, on the screen the one before left.
      {"after lines that draw nothing", "--screenshot " + png.string(),
       "graphicsprobe.efi\ngraphicsprobe.efi keep\necho done\n", "done\r\n"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    std::filesystem::remove(png);
    const UefiHostOutcome outcome = RunUefiHost(scratch, run.arguments, run.input);
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.ends_with(run.lastLine)) << outcome.out;
    const auto image = ReadPng(png);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 1024u);
    ASSERT_EQ(image->height, 768u);
    // The console's text is on the screen too, each line's where the line before left the cursor.
    EXPECT_EQ(PixelDifferences(*image, WithProbeText(GraphicsProbePicture(), outcome.out)), 0u);
  }
  EXPECT_NE(RunUefiHost(scratch, "--screenshot " + png.string(), "graphicsprobe.efi\ngraphicsprobe.efi keep\n")
                .out.find("kept mode 1024x768 pixel ABCDEF\r\n"),
            std::string::npos)
      << "the second line's image finds the mode and the pixels the first left";
  if (std::system("command -v pngfix >/dev/null 2>&1") == 0) {
    const std::string check = "pngfix " + png.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << "libpng finds fault with " << png;
  }
}

TEST(Screenshot, AScreenNothingDrewOnIsBlackInTheModeGopNames) {
  const ScratchFolder scratch("screenshot");
  const auto png = scratch.path() / "screen.png";
  for (const auto& [gop, width, height] : {std::tuple("", 800u, 600u), std::tuple("--gop 333x111", 333u, 111u)}) {
    SCOPED_TRACE(gop);
    const UefiHostOutcome outcome =
        RunUefiHost(scratch, std::string(gop) + " --screenshot " + png.string() + " 'stall 1'", "");
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    const auto image = ReadPng(png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(PixelDifferences(*image, std::vector<std::uint32_t>(std::size_t{width} * height, 0)), 0u);
  }
}

TEST(Screenshot, AScreenHeaderImageCodeWroteIsCheckedBeforeAPixelIsRead) {
  const ScratchFolder scratch("screenshot");
  const auto png = scratch.path() / "screen.png";
  auto screen = host::supervisor::Screen::create(host::fw::kDefaultGraphicsMode, png);
  ASSERT_TRUE(screen) << screen.error();
  // The header as a worker, and so image code, can write it.
  void* mapped = mmap(nullptr, sizeof(host::SharedScreenHeader), PROT_READ | PROT_WRITE, MAP_SHARED, screen->fd(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto& header = *static_cast<host::SharedScreenHeader*>(mapped);
  const struct {
    const char* what;
    host::SharedScreenHeader header;
    bool written;
  } cases[] = {
      {"no width", {0, 0, 600, 0}, false},
      {"no height", {0, 800, 0, 800}, false},
      {"a side past the longest", {0, 5000, 1, 5000}, false},
      {"scan lines of another length", {0, 640, 480, 800}, false},
      {"more pixels than the largest mode's", {0, 4096, 4096, 4096}, false},
      {"the smallest mode", {0, 640, 480, 640}, true},
      {"the largest mode", {5, 1920, 1080, 1920}, true},
  };
  for (const auto& written : cases) {
    SCOPED_TRACE(written.what);
    header = written.header;
    const auto wrote = screen->writePng();
    EXPECT_EQ(wrote.has_value(), written.written) << (wrote ? "" : wrote.error());
    if (written.written) {
      const auto image = ReadPng(png);
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ(image->width, written.header.width);
      EXPECT_EQ(image->height, written.header.height);
    } else {
      EXPECT_EQ(wrote.error(), "the screen the last command left is in no mode it offers (" +
                                   std::to_string(written.header.width) + "x" + std::to_string(written.header.height) +
                                   ")");
    }
  }
  munmap(mapped, sizeof(host::SharedScreenHeader));
}

}  // namespace
