// The screen: what a test image finds of EFI_GRAPHICS_OUTPUT_PROTOCOL (its
// modes, the framebuffer in the memory map), the picture it draws with every
// Blt operation and straight into the framebuffer, compared pixel by pixel
// with what those operations mean; and Blt's refusals of rectangles and
// buffers that do not fit, each of which leaves the screen as it was.
#include "Common/AppFixture.h"
#include "Common/GraphicsPicture.h"

#include <Protocol/GraphicsOutput.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;

TEST(Graphics, AnImageListsTheModesSetsOneAndDrawsWithEveryOperation) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // MaxMode 6 means modes 0 to 5, so QueryMode(6) is the first one refused. Mode 1, 800x600, is
  // the one the screen starts in. At 4 bytes a pixel the 1024x768 mode takes 1024 * 768 * 4 =
  // 3145728 bytes, the FrameBufferSize expected below.
  const std::vector<std::u16string> expected = {
      u"LocateProtocol 0\r\n",
      u"on ConsoleOutHandle 0 the same yes\r\n",
      u"MaxMode 6 Mode 1 SizeOfInfo 36\r\n",
      u"QueryMode(0) 0 640x480 format 1 scan line 640 size 36\r\n",
      u"QueryMode(1) 0 800x600 format 1 scan line 800 size 36\r\n",
      u"QueryMode(2) 0 1024x768 format 1 scan line 1024 size 36\r\n",
      u"QueryMode(3) 0 1280x720 format 1 scan line 1280 size 36\r\n",
      u"QueryMode(4) 0 1280x1024 format 1 scan line 1280 size 36\r\n",
      u"QueryMode(5) 0 1920x1080 format 1 scan line 1920 size 36\r\n",
      u"QueryMode(6) 80000002\r\n",
      u"framebuffer in the map yes type 11 attribute 0x3 holds the largest mode yes\r\n",
      u"AllocatePages(AllocateAddress, FrameBufferBase) 8000000E\r\n",
      u"SetMode(MaxMode) 80000003\r\n",
      u"SetMode(1024x768) 0 Mode is it yes 1024x768 FrameBufferSize 3145728\r\n",
      u"cleared to black yes\r\n",
      u"VideoFill(screen) 0\r\n",
      u"VideoFill(10,20 100x50) 0\r\n",
      u"BufferToVideo(4x3 to 200,100) 0\r\n",
      u"BufferToVideo(2,3 3x2 of 8x8 to 300,100) 0\r\n",
      u"VideoToVideo(row right by 4) 0\r\n",
      u"VideoToVideo(column down by 4) 0\r\n",
      u"VideoToBltBuffer(200,100 4x3 to 1,1 of 6x5) 0 the same yes around untouched yes\r\n",
      u"VideoToBltBuffer(the last pixel) 0 AB CD EF\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"graphicsprobe.efi"), expected);
  ExpectCleanRun(*platform);

  const host::fw::Graphics& screen = platform->screen();
  // This must hold before the pixels are read: the loops and the picture's row length of 1024 both
  // rely on the image having left the screen in this mode.
  ASSERT_EQ(screen.modes()[screen.mode()], (host::fw::GraphicsMode{1024, 768}));
  const std::vector<std::uint32_t> picture = GraphicsProbePicture();
  std::size_t wrong = 0;
  for (UINT32 y = 0; y < 768; ++y) {
    for (UINT32 x = 0; x < 1024; ++x) {
      // The mask drops the top byte, which holds no colour, so only red, green and blue are
      // compared.
      const std::uint32_t shown = screen.pixel(x, y) & 0xFFFFFF;
      // The count goes up only when the colours differ, because && evaluates its right side last.
      // Every wrong pixel is counted but just the first five are described, so a badly wrong
      // picture does not flood the log.
      if (shown != picture[y * 1024 + x] && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shown << ", not " << picture[y * 1024 + x];
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Graphics, BltIsTracedWithItsTenArguments) {
  auto options = TestImageOptions();
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  // The lines are dropped here; the image runs only to fill the trace.
  ProbeLines(*platform, u"graphicsprobe.efi");
  // The search stops at the first Blt, which is the fill of the whole 1024x768 screen, hence the
  // width and height expected below. Only the end of the argument text is compared: the two
  // arguments before BltOperation are pointers, whose values are not fixed. The caller is likewise
  // matched without its offset.
  const auto blt = std::ranges::find(platform->trace(), std::string("GraphicsOutput.Blt"), &host::TraceEntry::service);
  ASSERT_NE(blt, platform->trace().end());
  EXPECT_TRUE(blt->arguments.ends_with(
      ", BltOperation=0, SourceX=0, SourceY=0, DestinationX=0, DestinationY=0, Width=1024, Height=768, Delta=0"))
      << blt->arguments;
  EXPECT_EQ(blt->result, "Success (0x0)");
  EXPECT_TRUE(blt->caller.starts_with("graphicsprobe.efi+0x")) << blt->caller;
}

TEST(Graphics, GopAddsTheModeItStartsInToThoseOffered) {
  // The expected positions follow the number of pixels, not the width: 1366x768 has 1049088,
  // between 1280x720 with 921600 and 1280x1024 with 1310720, so it becomes mode 4 and the count
  // rises to 7. 1024x768 is offered already, so the count stays 6 and it keeps its place as mode
  // 2. 320x200 is smaller than all the others and becomes mode 0.
  const struct {
    host::fw::GraphicsMode start;
    std::u16string first;
    std::u16string added;
  } cases[] = {
      {{1366, 768},
       u"MaxMode 7 Mode 4 SizeOfInfo 36\r\n",
       u"QueryMode(4) 0 1366x768 format 1 scan line 1366 size 36\r\n"},
      {{1024, 768},
       u"MaxMode 6 Mode 2 SizeOfInfo 36\r\n",
       u"QueryMode(2) 0 1024x768 format 1 scan line 1024 size 36\r\n"},
      {{320, 200}, u"MaxMode 7 Mode 0 SizeOfInfo 36\r\n", u"QueryMode(0) 0 320x200 format 1 scan line 320 size 36\r\n"},
  };
  for (const auto& mode : cases) {
    SCOPED_TRACE(std::to_string(mode.start.width) + "x" + std::to_string(mode.start.height));
    auto options = TestImageOptions();
    options.screen.start = mode.start;
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto lines = ProbeLines(*platform, u"graphicsprobe.efi");
    // Asserted so that the index below stays inside the list; the MaxMode line is the third the
    // image writes.
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[2], mode.first);
    EXPECT_NE(std::ranges::find(lines, mode.added), lines.end());
  }
}

TEST(Graphics, BltRefusesWhatDoesNotFitAndLeavesTheScreenAsItWas) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // No image runs in this test. It calls the protocol itself, and keeps this object in scope for
  // as long as it does.
  const auto active = platform->activate();
  EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = nullptr;
  ASSERT_EQ(platform->systemTable()->BootServices->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr,
                                                                  reinterpret_cast<VOID**>(&gop)),
            EFI_SUCCESS);
  constexpr UINTN kMost = std::numeric_limits<UINTN>::max();
  // Only the first pixel has a colour: blue 1, green 2, red 3, which the screen shows as 0x030201.
  // The other 15 are zero, which the check after each refusal counts on.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL buffer[16] = {{1, 2, 3, 0}};
  // The screen is 800x600 here, so 700 + 101 = 801 is one pixel too far. The wrapping cases are
  // there for checks that add first and compare later: kMost - 9 + 20 overflows to 10, which looks
  // as if it were on the screen. The buffer cases do the same to byte offsets, where a row is
  // multiplied by Delta and a column by the pixel size.
  const struct {
    const char* what;
    bool withBuffer;
    UINT32 operation;
    UINTN sourceX, sourceY, destinationX, destinationY, width, height, delta;
  } cases[] = {
      {"an operation past the last", true, EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0},
      {"an operation far past the last", true, 0x80000000, 0, 0, 0, 0, 1, 1, 0},
      {"a width of 0", true, EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0},
      {"a height of 0", true, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 0, 0},
      {"a fill without a buffer", false, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0},
      {"a write without a buffer", false, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0},
      {"a read without a buffer", false, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0},
      {"a fill a pixel past the right edge", true, EfiBltVideoFill, 0, 0, 700, 0, 101, 1, 0},
      {"a fill a pixel past the bottom", true, EfiBltVideoFill, 0, 0, 0, 599, 1, 2, 0},
      {"a fill wider than the screen", true, EfiBltVideoFill, 0, 0, 0, 0, 801, 1, 0},
      {"a fill whose right edge wraps", true, EfiBltVideoFill, 0, 0, kMost - 9, 0, 20, 1, 0},
      {"a fill whose bottom wraps", true, EfiBltVideoFill, 0, 0, 0, kMost, 1, 2, 0},
      {"a write past the right edge", true, EfiBltBufferToVideo, 0, 0, 800, 0, 1, 1, 0},
      {"a write whose buffer rows wrap the address space", true, EfiBltBufferToVideo, 0, 0, 0, 0, 4, 3, kMost / 2},
      {"a write from a buffer row that wraps", true, EfiBltBufferToVideo, 0, kMost / 8, 0, 0, 4, 1, 16},
      {"a write from a buffer column that wraps", true, EfiBltBufferToVideo, kMost / 2, 0, 0, 0, 1, 1, 0},
      {"a read from below the bottom", true, EfiBltVideoToBltBuffer, 0, 600, 0, 0, 1, 1, 0},
      {"a read into a buffer that wraps", true, EfiBltVideoToBltBuffer, 0, 0, 0, kMost / 4, 1, 1, 16},
      {"a copy from past the right edge", true, EfiBltVideoToVideo, 799, 0, 0, 0, 2, 1, 0},
      {"a copy to past the bottom", false, EfiBltVideoToVideo, 0, 0, 0, 599, 1, 2, 0},
  };
  const host::fw::Graphics& screen = platform->screen();
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.what);
    EXPECT_EQ(
        gop->Blt(gop, refused.withBuffer ? buffer : nullptr,
                 static_cast<EFI_GRAPHICS_OUTPUT_BLT_OPERATION>(refused.operation), refused.sourceX, refused.sourceY,
                 refused.destinationX, refused.destinationY, refused.width, refused.height, refused.delta),
        EFI_INVALID_PARAMETER);
    // The screen starts all zero and nothing is drawn between cases, so one pixel that is not zero
    // means that a refused call drew something, even in part.
    std::size_t drawn = 0;
    for (UINT32 y = 0; y < 600; ++y) {
      for (UINT32 x = 0; x < 800; ++x) drawn += screen.pixel(x, y) != 0;
    }
    EXPECT_EQ(drawn, 0u);
    // A read from the black screen would store zeros, so overwriting the first pixel would raise
    // this count to 16.
    EXPECT_EQ(std::ranges::count(buffer, 0, &EFI_GRAPHICS_OUTPUT_BLT_PIXEL::Blue), 15) << "the buffer was written";
  }
  // Up to the edges is on the screen.
  EXPECT_EQ(gop->Blt(gop, buffer, EfiBltVideoFill, 0, 0, 799, 599, 1, 1, 0), EFI_SUCCESS);
  // 799 + 1 = 800 and 599 + 1 = 600 equal the screen's size, so the last pixel is still allowed.
  EXPECT_EQ(screen.pixel(799, 599), 0x030201u);
  // A copy within the screen uses no buffer, so null is accepted here, unlike for the other
  // operations.
  EXPECT_EQ(gop->Blt(gop, nullptr, EfiBltVideoToVideo, 799, 599, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(screen.pixel(0, 0), 0x030201u);
  // The whole screen is filled first, so that the black pixel found after SetMode can only come
  // from the clearing. Mode 1 is already the current one, so setting it again clears too.
  EXPECT_EQ(gop->Blt(gop, buffer, EfiBltVideoFill, 0, 0, 0, 0, 800, 600, 0), EFI_SUCCESS);
  EXPECT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  EXPECT_EQ(screen.pixel(799, 599), 0u) << "a mode set clears the screen";
}

}  // namespace
