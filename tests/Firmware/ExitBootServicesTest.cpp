// ExitBootServices on the hosted platform, as an OS loader calls it: a stale
// map key refused until the map is read again, the exit's events signalled,
// then boot services gone. What the image finds at runtime it keeps in a
// variable, since it can no longer print; whatever it does next ends the run
// with the call, or its return, named.
#include "Common/AppFixture.h"

#include <Guid/EventGroup.h>

#include <string>

namespace {

using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

EFI_GUID gReportGuid = {0x6B2D4A8E, 0x19C3, 0x4F5A, {0x9E, 0x21, 0x7C, 0x44, 0xD0, 0x8B, 0x3A, 0x15}};

// The ExitBootReport variable the image left, as text; empty when it left none.
std::u16string Report(host::Platform& platform) {
  const auto active = platform.activate();
  EFI_RUNTIME_SERVICES* runtime = platform.systemTable()->RuntimeServices;
  char16_t text[2048] = {};
  UINTN size = sizeof text;
  CHAR16 name[] = u"ExitBootReport";
  if (runtime->GetVariable(name, &gReportGuid, nullptr, &size, text) != EFI_SUCCESS) return {};
  return std::u16string(text, size / sizeof(char16_t));
}

// What every scenario writes and finds up to its last step.
const std::vector<std::u16string> kWritten = {u"virtual map before 80000003\r\n",
                                              u"stale key 80000002 before 1 exit 0\r\n", u"map 0\r\n", u"exiting\r\n"};
const std::u16string kFound =
    u"exit 0\n"
    u"notified exit 1 group 1 before 1\n"
    u"system table cleared\n"
    u"boot-only variable 8000000E\n"
    u"runtime variable 0\n"
    u"boot-only variable not listed\n"
    u"set volatile 80000002\n"
    u"delete runtime volatile 80000008\n"
    u"convert outside 80000003\n"
    u"virtual map 0\n"
    u"notified virtual 1 convert 0 moved\n"
    u"virtual map again 80000003\n";

TEST(ExitBootServices, AfterAStaleKeyTheExitSucceedsAndLeavesTheRuntimeAlone) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"exitboot.efi");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_ABORTED);
  EXPECT_EQ(Writes(*platform), kWritten);
  EXPECT_EQ(Report(*platform), kFound);
  ASSERT_EQ(platform->imageRuns().size(), 1u);
  EXPECT_EQ(platform->imageRuns()[0].stopped,
            "returned after ExitBootServices: there is nothing to return to, the run ends");
  // The machine is the loader's: no command line runs after it.
  EXPECT_TRUE(platform->ended());
  const auto after = platform->runCommandLine(u"exitboot.efi");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "nothing runs after exitboot.efi exited boot services");
}

TEST(ExitBootServices, ABootServiceCalledAfterItEndsTheRunNamingTheCallAndItsCaller) {
  const struct {
    const char16_t* line;
    std::string call;
  } cases[] = {
      {u"exitboot.efi pool", "BootServices.AllocatePool"},
      {u"exitboot.efi conout", "ConOut.OutputString"},
      {u"exitboot.efi conin", "ConIn.ReadKeyStroke"},
      {u"exitboot.efi gop", "GraphicsOutput.Blt"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.call);
    auto platform = MakePlatform(TestImageOptions());
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(test.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_ABORTED);
    EXPECT_EQ(Writes(*platform), kWritten) << "nothing reached the console after the exit";
    EXPECT_EQ(Report(*platform), kFound);
    ASSERT_EQ(platform->imageRuns().size(), 1u);
    const auto& stopped = platform->imageRuns()[0].stopped;
    ASSERT_TRUE(stopped);
    const std::string lead = "called " + test.call + " at exitboot.efi+0x";
    ASSERT_EQ(stopped->rfind(lead, 0), 0u) << *stopped;
    const std::size_t end = stopped->find(' ', lead.size());
    EXPECT_GT(std::stoul(stopped->substr(lead.size(), end - lead.size()), nullptr, 16), 0u) << *stopped;
    EXPECT_EQ(stopped->substr(end), " after ExitBootServices: boot services are gone, the run ends");
    EXPECT_TRUE(platform->ended());
  }
}

TEST(ExitBootServices, NoImageThatStartedTheLoaderGoesOn) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"exitboot.efi execute");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_ABORTED);
  // The parent's "Execute returned" would follow the child's lines.
  EXPECT_EQ(Writes(*platform), kWritten);
  ASSERT_EQ(platform->imageRuns().size(), 2u);
  EXPECT_EQ(platform->imageRuns()[1].stopped,
            "returned after ExitBootServices: there is nothing to return to, the run ends");
  EXPECT_EQ(platform->imageRuns()[0].status, EFI_ABORTED);
  EXPECT_TRUE(platform->ended());
}

}  // namespace
