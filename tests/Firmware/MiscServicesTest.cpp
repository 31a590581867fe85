// The miscellaneous boot services and the TPL services, as a test image sees
// them on the hosted platform.
#include "Common/AppFixture.h"

#include <chrono>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;
using apps::Writes;

TEST(MiscServices, GiveWhatUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // RaiseTPL returns the level it leaves, so the raises climb one step behind: 0x4 is APPLICATION,
  // 0x8 CALLBACK, 0x10 NOTIFY. The last line reads 0x8 because RestoreTPL(CALLBACK) goes down to
  // that level only, not to APPLICATION. The whole list is compared in order, so a line added to
  // or moved in the image has to change here as well.
  const std::vector<std::u16string> expected = {
      u"CopyMem overlapping forward yes\r\n",
      u"CopyMem overlapping backward yes\r\n",
      u"CopyMem 700 bytes overlapping forward yes\r\n",
      u"CopyMem 700 bytes overlapping backward yes\r\n",
      u"SetMem yes\r\n",
      u"CalculateCrc32 0x0 0xCBF43926\r\n",  // the CRC-32 check value
      u"CalculateCrc32(DataSize 0) 0x80000002\r\n",
      u"CalculateCrc32(Crc32 NULL) 0x80000002\r\n",
      u"GetNextMonotonicCount 0x0\r\n",
      u"GetNextMonotonicCount increases by 1 yes\r\n",
      u"GetNextMonotonicCount(NULL) 0x80000002\r\n",
      u"GetNextHighMonotonicCount 0x0\r\n",
      u"  increases by 1 yes, the count from it yes\r\n",
      u"GetNextHighMonotonicCount(NULL) 0x80000002\r\n",
      u"SetWatchdogTimer(0, 0) 0x0\r\n",  // disarming takes any code
      u"SetWatchdogTimer(300, 0x10000) 0x0\r\n",
      u"SetWatchdogTimer(300, 0xFFFF) 0x80000002\r\n",  // a firmware code
      u"RaiseTPL(CALLBACK) 0x4\r\n",
      u"RaiseTPL(NOTIFY) 0x8\r\n",
      u"RaiseTPL(HIGH_LEVEL) 0x10\r\n",
      u"RaiseTPL(CALLBACK) after RestoreTPL(CALLBACK) 0x8\r\n",
      u"Stall(1000) 0x0\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"bootmisc.efi"), expected);
  ExpectCleanRun(*platform);
}

TEST(MiscServices, AnImageEndingAtARaisedTplLeavesTheNextOneAtApplication) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // Both runs share one platform on purpose: had the first left its level behind, the second would
  // report 0x10 (NOTIFY) as the level it came from, not 0x4.
  ASSERT_TRUE(platform->runCommandLine(u"bootmisc.efi raised"));
  ASSERT_TRUE(platform->runCommandLine(u"bootmisc.efi raised"));
  EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{u"RaiseTPL(NOTIFY) 0x4\r\n", u"RaiseTPL(NOTIFY) 0x4\r\n"}));
}

TEST(MiscServices, StallWaitsNoLongerThanTheImagesTime) {
  host::PlatformOptions options = TestImageOptions();
  // The same figure comes back as "0.2 s" in the message checked at the end, so the two change
  // together.
  options.timeout = std::chrono::milliseconds(200);
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"bootmisc.efi stall");
  // Being stopped at the deadline is not an error of the command line: status still holds a value,
  // and that value is EFI_ABORTED.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_ABORTED);
  // Has to end the test on a mismatch, since the next lines index the first run.
  ASSERT_EQ(platform->imageRuns().size(), 1u);
  // Stopped at its deadline, so it had waited that long.
  const auto& stopped = platform->imageRuns()[0].stopped;
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, "SIGALRM (still running after 0.2 s) at its call of BootServices.Stall");
}

}  // namespace
