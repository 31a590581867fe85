// Recite.efi on the hosted platform: the exact console writes and the exit status.
#include "Common/AppFixture.h"
#include "Apps/BindingTrace.h"

namespace {

using apps::ExpectCleanRun;
using apps::ExpectSoundBinding;
using apps::MakePlatform;
using apps::Options;
using apps::Writes;
using host::ArgumentList;
using host::ShellMode;

// All bits set at either width, the status a run under ShellMode::None must end with;
// StartUpFailures checks it.
constexpr EFI_STATUS kNotStartedByAShell = EFI_BY_WIDTH(0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF);

// Cycles through 26 letters from `first`, so with the default, index 26 is 'a' again. Since 320 is
// 12 * 26 + 8, pieces cut at 320, 640 and 960 start with 'i', 'q' and 'y': a piece repeated,
// dropped or out of order can't match the expected text.
std::u16string Units(std::size_t count, char16_t first = u'a') {
  std::u16string text;
  for (std::size_t index = 0; index < count; ++index) {
    text += static_cast<char16_t>(first + index % 26);
  }
  return text;
}

// In every world that gives arguments, the vector printed is the one on the
// image's own handle, EFI_SHELL_PARAMETERS_PROTOCOL's when both are there.
TEST(Recite, PrintsEachArgumentOnALineInEveryShell) {
  const std::vector<std::u16string> expected = {u"FS0:\\recite.efi\r\n", u"a1\r\n", u"b2\r\n", u"c3\r\n"};
  for (const host::ShellWorld& world : host::shellWorlds()) {
    // No arguments reach the image in this world; StartUpFailures covers what it does there.
    if (world.mode == ShellMode::None) continue;
    SCOPED_TRACE(std::string(world.name));
    auto platform = MakePlatform(Options(world.mode));
    ASSERT_TRUE(platform);
    auto status = platform->runCommandLine(u"recite.efi a1 b2 c3");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
    EXPECT_EQ(Writes(*platform), expected);
    ExpectCleanRun(*platform);
    ExpectSoundBinding(*platform, 0);
  }
}

// The first element keeps the case as typed and gains the volume and the extension: RECITE becomes
// FS0:\RECITE.efi.
TEST(Recite, CommandNameAloneIsOneLine) {
  auto platform = MakePlatform(Options());
  ASSERT_TRUE(platform);
  auto status = platform->runCommandLine(u"RECITE");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  EXPECT_EQ(Writes(*platform), std::vector<std::u16string>{u"FS0:\\RECITE.efi\r\n"});
}

struct ElementCase {
  const char* name;
  ArgumentList arguments;
  // One entry for each OutputString call, so the table also fixes where a long element is split,
  // not just its text.
  std::vector<std::u16string> writes;
};

// Sets `argc` apart from the elements, so that a case can make the two disagree; std::nullopt
// gives a null element.
ArgumentList Vector(std::vector<std::optional<std::u16string>> elements, UINTN argc) {
  ArgumentList arguments;
  arguments.elements = std::move(elements);
  arguments.argc = argc;
  return arguments;
}

TEST(Recite, EdgeElementsArePrintedWholeWithTheirLineEnd) {
  const std::u16string name = u"recite.efi";
  // A write holds at most 320 code units, line end included only if it fits. 318 + 2 fills one
  // write exactly; at 319 and 320 the CR LF goes out alone; 321 gives 320, then 1 with the CR LF;
  // 1000 gives three pieces of 320, then 40 with the CR LF. A count of 0 or -1 prints nothing and
  // still succeeds, and a count below the elements ends the output early.
  const ElementCase cases[] = {
      {"empty element", ArgumentList::of({name, u""}), {name + u"\r\n", u"\r\n"}},
      {"a format in an element", ArgumentList::of({name, u"%S", u"100%"}), {name + u"\r\n", u"%S\r\n", u"100%\r\n"}},
      {"line feed inside an element",
       ArgumentList::of({name, u"a\nb", u"c\rd"}),
       {name + u"\r\n", u"a\nb\r\n", u"c\rd\r\n"}},
      {"318 code units: one write", ArgumentList::of({Units(318)}), {Units(318) + u"\r\n"}},
      {"319 code units", ArgumentList::of({Units(319)}), {Units(319), u"\r\n"}},
      {"320 code units", ArgumentList::of({Units(320)}), {Units(320), u"\r\n"}},
      {"321 code units", ArgumentList::of({Units(321)}), {Units(320), Units(321).substr(320) + u"\r\n"}},
      {"1000 code units",
       ArgumentList::of({Units(1000)}),
       {Units(1000).substr(0, 320), Units(1000).substr(320, 320), Units(1000).substr(640, 320),
        Units(1000).substr(960) + u"\r\n"}},
      {"null element", Vector({name, std::nullopt, u"x"}, 3), {name + u"\r\n", u"<null string>\r\n", u"x\r\n"}},
      {"count 0", Vector({name}, 0), {}},
      {"count -1", Vector({name}, static_cast<UINTN>(-1)), {}},
      {"count below the elements", Vector({name, u"a1", u"b2"}, 2), {name + u"\r\n", u"a1\r\n"}},
  };
  for (const ElementCase& element : cases) {
    SCOPED_TRACE(element.name);
    auto platform = MakePlatform(Options());
    ASSERT_TRUE(platform);
    auto status = platform->runImage(u"recite.efi", element.arguments);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
    EXPECT_EQ(Writes(*platform), element.writes);
    ExpectCleanRun(*platform);
  }
}

// An error from OutputString is a line lost, never repeated; a warning, as a
// console gives for a glyph it lacks, is a line written.
TEST(Recite, AFailedWriteIsNotRepeatedAndAWarningIsNoFailure) {
  struct Case {
    // Counted from 1, hence the `call - 1` where the writes are indexed.
    unsigned call;
    EFI_STATUS returned;
    EFI_STATUS reciteStatus;
    // The text that reached the console, without the line whose write failed.
    const char* shown;
  };
  // The first, a middle and the last line fail in turn: the others must still appear, and the
  // error must outlast later successful writes to become the exit status.
  const Case cases[] = {
      {1, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, "a1\r\nb2\r\nc3\r\n"},
      {2, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, "FS0:\\recite.efi\r\nb2\r\nc3\r\n"},
      {4, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, "FS0:\\recite.efi\r\na1\r\nb2\r\n"},
      {2, EFI_WARN_UNKNOWN_GLYPH, EFI_SUCCESS, "FS0:\\recite.efi\r\na1\r\nb2\r\nc3\r\n"},
  };
  for (const Case& fault : cases) {
    SCOPED_TRACE(testing::Message() << "call " << fault.call << " returns " << std::hex << fault.returned);
    host::PlatformOptions options = Options();
    options.failOutputCall = fault.call;
    options.failOutputStatus = fault.returned;
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    auto status = platform->runCommandLine(u"recite.efi a1 b2 c3");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, fault.reciteStatus);
    // Failed calls are recorded too, so four means each line was tried once; a retry would make
    // five. It must be an ASSERT, as the next line indexes the writes.
    ASSERT_EQ(platform->consoleWrites().size(), 4u);
    EXPECT_EQ(platform->consoleWrites()[fault.call - 1].status, fault.returned);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), fault.shown);
    ExpectCleanRun(*platform);
  }
}

// 700 code units go out as 320, 320 and 60 with the CR LF. The second write fails, yet the third
// must follow and the error must still be the exit status.
TEST(Recite, APieceOfALongElementThatFailsIsReported) {
  host::PlatformOptions options = Options();
  options.failOutputCall = 2;
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  auto status = platform->runImage(u"recite.efi", ArgumentList::of({Units(700)}));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_DEVICE_ERROR);
  EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{Units(700).substr(0, 320), Units(700).substr(320, 320),
                                                            Units(700).substr(640) + u"\r\n"}));
}

TEST(Recite, StartUpFailures) {
  struct Case {
    const char* name;
    host::PlatformOptions options;
    EFI_STATUS status;
    std::vector<std::u16string> writes;
  };
  host::PlatformOptions noConsole = Options();
  noConsole.conOut = false;
  host::PlatformOptions noPoolForPrint = Options();
  // Enough for the C runtime to start but not for Print's buffer, so the status differs from that
  // of a limit of 0, where start-up itself fails.
  noPoolForPrint.poolLimit = 100;
  host::PlatformOptions noPoolAtAll = Options();
  noPoolAtAll.poolLimit = 0;
  host::PlatformOptions noConsoleIn = Options();
  noConsoleIn.conIn = false;
  // Only the missing console input is survivable: the runtime writes its error first, then the
  // arguments are printed as usual and the status is success.
  const Case cases[] = {
      {"no console output", noConsole, EFI_DEVICE_ERROR, {}},
      {"no pool for the working buffer of Print", noPoolForPrint, EFI_DEVICE_ERROR, {}},
      {"no pool for the C runtime", noPoolAtAll, EFI_OUT_OF_RESOURCES, {}},
      {"stdin cannot be opened",
       noConsoleIn,
       EFI_SUCCESS,
       {u"ERROR Initializing Standard IO: No such device.\r\n    Not Found\r\n", u"FS0:\\recite.efi\r\n", u"a1\r\n"}},
      {"started by no shell", Options(ShellMode::None), kNotStartedByAShell, {}},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.name);
    auto platform = MakePlatform(failure.options);
    ASSERT_TRUE(platform);
    auto status = platform->runCommandLine(u"recite.efi a1");
    // A failed start is still a line that ran: the failure shows in the image's exit status, not
    // as an error of runCommandLine.
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, failure.status) << std::hex << *status;
    EXPECT_EQ(Writes(*platform), failure.writes);
    // An early exit must give back its pool blocks as well.
    ExpectCleanRun(*platform);
  }
}

}  // namespace
