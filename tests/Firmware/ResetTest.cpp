// RuntimeServices.ResetSystem on the hosted platform: the machine would go
// down, so every running image ends at once with the reset's status, however
// it was started, and no command line runs after it.
#include "Common/AppFixture.h"

#include <algorithm>

namespace {

using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

TEST(Reset, EndsEveryRunningImageAndTheRun) {
  struct Case {
    const char16_t* line;
    host::ShellMode shell;
    UINT32 type;
    EFI_STATUS status;
    std::optional<std::u16string> why;
    std::size_t shellRuns;  // images the shell started: the line's and those run by Execute
  };
  const Case cases[] = {
      {u"reset.efi", host::ShellMode::Shell20, EfiResetCold, EFI_SUCCESS, std::nullopt, 1},
      {u"reset.efi why", host::ShellMode::Shell20, EfiResetShutdown, EFI_DEVICE_ERROR, u"fan failed", 1},
      {u"reset.efi execute", host::ShellMode::Shell20, EfiResetShutdown, EFI_DEVICE_ERROR, u"fan failed", 2},
      {u"reset.efi environment", host::ShellMode::Both, EfiResetShutdown, EFI_DEVICE_ERROR, u"fan failed", 2},
      {u"reset.efi start", host::ShellMode::Shell20, EfiResetCold, EFI_SUCCESS, std::nullopt, 1},
      {u"reset.efi notify", host::ShellMode::Shell20, EfiResetWarm, EFI_SUCCESS, std::nullopt, 1},
  };
  for (const Case& run : cases) {
    SCOPED_TRACE(std::string(run.line, run.line + std::char_traits<char16_t>::length(run.line)));
    auto platform = MakePlatform(TestImageOptions(run.shell));
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(run.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, run.status);
    // Each line the image writes follows a call that should not have returned.
    EXPECT_EQ(Writes(*platform), std::vector<std::u16string>{});
    ASSERT_TRUE(platform->reset());
    EXPECT_EQ(platform->reset()->type, run.type);
    EXPECT_EQ(platform->reset()->status, run.status);
    EXPECT_EQ(platform->reset()->why, run.why);
    EXPECT_EQ(platform->reset()->image, "reset.efi");
    ASSERT_EQ(platform->imageRuns().size(), run.shellRuns);
    for (const host::ImageRun& image : platform->imageRuns()) {
      EXPECT_EQ(image.status, run.status) << image.depth;
      EXPECT_FALSE(image.stopped) << *image.stopped;
    }
    // A started image that reset ends its StartImage, and that ends its starter.
    for (const host::TraceEntry& entry : platform->trace()) {
      if (entry.service == "BootServices.StartImage") {
        EXPECT_EQ(entry.status, run.status);
      }
    }
    const auto calls = std::ranges::count(platform->trace(), "RuntimeServices.ResetSystem", &host::TraceEntry::service);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(platform->unprovidedServices().size(), 0u);

    const auto after = platform->runCommandLine(u"reset.efi");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "nothing runs after reset.efi reset the system");
  }
}

}  // namespace
