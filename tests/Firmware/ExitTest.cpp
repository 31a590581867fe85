// BootServices.Exit on the hosted platform: the image ends at once with its
// status and exit data, however deep in its calls, and what started it goes on.
#include "Common/AppFixture.h"

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

TEST(Exit, EndsTheImageFromNestedCallsWithItsStatusAndExitData) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"imageexit.efi nested");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_NOT_READY);
  EXPECT_TRUE(Writes(*platform).empty()) << "code after Exit ran";
  ASSERT_EQ(platform->imageRuns().size(), 1u);
  EXPECT_EQ(platform->imageRuns()[0].exitData, u"not ready yet");
  EXPECT_FALSE(platform->imageRuns()[0].stopped);
  // The shell asked for no exit data, so the platform freed it.
  ExpectCleanRun(*platform);
}

TEST(Exit, AChildsExitReturnsToTheParentsExecute) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"imageexit.efi parent");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  EXPECT_EQ(Writes(*platform), std::vector<std::u16string>{u"Execute 0x0 StatusCode 0x80000006\r\n"});
  ASSERT_EQ(platform->imageRuns().size(), 2u);
  EXPECT_EQ(platform->imageRuns()[1].status, EFI_NOT_READY);
  EXPECT_EQ(platform->imageRuns()[1].depth, 1u);
  ExpectCleanRun(*platform);
  // The next command line runs as if nothing had happened.
  const auto again = platform->runCommandLine(u"imageexit.efi nested");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, EFI_NOT_READY);
}

TEST(Exit, NamingAnotherHandleIsRefusedAndTheImageGoesOn) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"imageexit.efi wrong");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  EXPECT_EQ(Writes(*platform),
            (std::vector<std::u16string>{u"Exit(ConsoleOutHandle) 0x80000002\r\n", u"Exit(NULL) 0x80000002\r\n"}));
}

}  // namespace
