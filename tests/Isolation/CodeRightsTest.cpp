// The loader maps an image as firmware does: one that does not set
// NX_COMPAT may write into its own code and run what it wrote; one that
// sets it has its code read-only, and the write stops it where it stood.
#include "Common/AppFixture.h"

#include <string>

namespace {

using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

TEST(CodeRights, OnlyAnImageThatSetsNxCompatHasItsCodeReadOnly) {
  struct Case {
    const char16_t* line;
    EFI_STATUS status;
    std::vector<std::u16string> writes;
    std::string stopped;  // the start of the report, "" when it returned
  };
  const Case cases[] = {
      {u"codewriteunmarked.efi", EFI_SUCCESS, {u"before 1\r\n", u"after 2\r\n"}, ""},
      {u"codewrite.efi", EFI_ABORTED, {u"before 1\r\n"}, "SIGSEGV (invalid access to 0x"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.line, test.line + std::char_traits<char16_t>::length(test.line)));
    auto platform = MakePlatform(TestImageOptions());
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(test.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, test.status);
    EXPECT_EQ(Writes(*platform), test.writes);
    ASSERT_EQ(platform->imageRuns().size(), 1u);
    const auto& run = platform->imageRuns()[0];
    if (test.stopped.empty()) {
      EXPECT_FALSE(run.stopped) << *run.stopped;
    } else {
      ASSERT_TRUE(run.stopped);
      EXPECT_EQ(run.stopped->rfind(test.stopped, 0), 0u) << *run.stopped;
      EXPECT_NE(run.stopped->find(") at " + run.file + "+0x"), std::string::npos) << *run.stopped;
    }
  }
}

}  // namespace
