// Privileged instructions in image code, as firmware-minded programs execute
// them: hlt waits for the next event and the image goes on, bounded by its
// time; any other ends the image with a report that names the instruction
// and where it stood.
#include "Common/AppFixture.h"

#include <chrono>
#include <string>

namespace {

using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

TEST(Privileged, HltWaitsForTheNextEventAndTheImageGoesOn) {
  const struct {
    const char16_t* line;
    const char16_t* keys;
    std::u16string said;
  } cases[] = {
      {u"privileged.efi hlt", u"", u"hlt: the timer fired 3 times\r\n"},
      {u"privileged.efi hltkey", u"k", u"hlt: a key came, k\r\n"},
  };
  for (const auto& test : cases) {
    auto options = TestImageOptions();
    options.keys = host::fw::keysOfText(test.keys);
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(test.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
    EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{test.said, u"went on\r\n"}));
  }
}

TEST(Privileged, PortsOfDevicesTheMachineLacksAnswerAllOnesAndTheImageGoesOn) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"privileged.efi ports");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // A byte or word read leaves the rest of EAX as it was.
  EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{u"in al, 0x61: 123456FF\r\n", u"in ax, 0x40: 1234FFFF\r\n",
                                                            u"in eax, 0x3FD: FFFFFFFF\r\n",
                                                            u"out then in al, 0x2FF: FF\r\n", u"went on\r\n"}));
}

TEST(Privileged, AnImageThatHaltsForeverIsStoppedWhenItsTimeIsUp) {
  auto options = TestImageOptions();
  options.timeout = std::chrono::milliseconds(100);
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"privileged.efi hltkey");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_ABORTED);
  ASSERT_EQ(platform->imageRuns().size(), 1u);
  ASSERT_TRUE(platform->imageRuns()[0].stopped);
  EXPECT_EQ(platform->imageRuns()[0].stopped->rfind("SIGALRM (still running after 0.1 s) at privileged.efi+0x", 0), 0u)
      << *platform->imageRuns()[0].stopped;
}

TEST(Privileged, AnyOtherEndsTheImageNamedWhereItStood) {
  for (const char* instruction : {"out", "in", "cli", "wrmsr", "lgdt"}) {
    SCOPED_TRACE(instruction);
    auto platform = MakePlatform(TestImageOptions());
    ASSERT_TRUE(platform);
    const std::string line = std::string("privileged.efi ") + instruction;
    const auto status = platform->runCommandLine(std::u16string(line.begin(), line.end()));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_ABORTED);
    EXPECT_TRUE(Writes(*platform).empty()) << "nothing after the instruction ran";
    ASSERT_EQ(platform->imageRuns().size(), 1u);
    const auto& run = platform->imageRuns()[0];
    ASSERT_TRUE(run.stopped);
    const std::string where =
        std::string("executed the privileged instruction '") + instruction + "' at " + run.file + "+0x";
    ASSERT_EQ(run.stopped->rfind(where, 0), 0u) << *run.stopped;
    const unsigned long offset = std::stoul(run.stopped->substr(where.size()), nullptr, 16);
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, run.imageSize);
  }
}

}  // namespace
