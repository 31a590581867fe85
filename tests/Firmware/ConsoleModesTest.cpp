// ConOut's text modes, attribute and cursor, as a test image sees them on the
// hosted platform: the modes common IA32 firmware offers, and a Mode that
// follows every call and every write.
#include "Common/AppFixture.h"

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::TestImageOptions;

// The console starts where the real shell leaves it, in mode 2 (100x31), or
// in the mode --console-mode names.
TEST(ConsoleModes, ModesAttributeAndCursorStayCoherent) {
  for (const std::size_t start : {std::size_t{2}, std::size_t{0}}) {
    SCOPED_TRACE(start);
    host::PlatformOptions options = TestImageOptions();
    if (start != 2) options.consoleMode = start;
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(u"consolemodes.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
              "MaxMode 3 Mode " + std::to_string(start) + "\r\n" +
                  "QueryMode(0) 0x0 80x25\r\n"
                  "QueryMode(1) 0x80000003 0x0\r\n"  // 80x50 is absent, as on common firmware
                  "QueryMode(2) 0x0 100x31\r\n"
                  "QueryMode(3) 0x80000003 0x0\r\n"
                  "SetMode(1) 0x80000003\r\n"
                  "SetMode(2) 0x0 Mode 2 cursor 0,0\r\n"
                  "SetCursorPosition(99, 30) 0x0\r\n"
                  "SetCursorPosition(100, 30) 0x80000003\r\n"
                  "SetCursorPosition(80, 0) in mode 0 0x80000003\r\n"
                  "abc\r\nde\r\n"
                  "cursor after abc 3,0 after CR LF de 2,1\r\n"
                  "xy\r\n"
                  "cursor after wrapping on the last line 1,24\r\n"  // the screen scrolled
                  "ClearScreen 0x0 cursor 0,0\r\n"
                  "SetAttribute(0x1F) 0x0 Attribute 0x1F\r\n"
                  "SetAttribute(0x80) 0x80000003\r\n"
                  "EnableCursor(FALSE) 0x0 CursorVisible 0\r\n");
    ExpectCleanRun(*platform);
  }
}

// On a screen, ConOut offers the text modes whose cells the screen holds, as
// a graphics console does: at 640x480 the 100x31 mode (800 pixels across) is
// not offered, and the console starts in 80x25 instead. Mode 0 is there on
// any screen, as on any console.
TEST(ConsoleModes, OnAScreenConOutOffersOnlyTheModesItHolds) {
  constexpr const char* kEightyOnly =
      "MaxMode 3 Mode 0\r\nQueryMode(0) 0x0 80x25\r\nQueryMode(1) 0x80000003 0x0\r\n"
      "QueryMode(2) 0x80000003 0x0\r\nQueryMode(3) 0x80000003 0x0\r\nSetMode(1) 0x80000003\r\n"
      "SetMode(2) 0x80000003 Mode 0 cursor 0,6\r\n";
  const struct {
    host::fw::GraphicsMode screen;
    const char* modes;
  } cases[] = {
      {{640, 480}, kEightyOnly},
      {{333, 111}, kEightyOnly},
      {{800, 600},
       "MaxMode 3 Mode 2\r\nQueryMode(0) 0x0 80x25\r\nQueryMode(1) 0x80000003 0x0\r\n"
       "QueryMode(2) 0x0 100x31\r\nQueryMode(3) 0x80000003 0x0\r\nSetMode(1) 0x80000003\r\n"
       "SetMode(2) 0x0 Mode 2 cursor 0,0\r\n"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.screen.width);
    host::PlatformOptions options = TestImageOptions();
    options.screen.start = run.screen;
    options.screen.drawConsole = true;
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(u"consolemodes.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(platform->consoleText(host::ConsoleId::ConOut).starts_with(run.modes))
        << platform->consoleText(host::ConsoleId::ConOut);
  }
}

TEST(ConsoleModes, AModeTheConsolesDoNotOfferIsRefused) {
  host::PlatformOptions options = TestImageOptions();
  options.consoleMode = 1;
  const auto platform = host::Platform::create(options);
  ASSERT_FALSE(platform);
  EXPECT_EQ(platform.error(), "the consoles offer no text mode 1");
}

}  // namespace
