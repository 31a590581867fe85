// The emulated shell's Execute members called as an image calls them: what
// each returns, what it leaves in StatusCode, and what it runs.
#include "Common/AppFixture.h"

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/Shell.h>

namespace {

using apps::MakePlatform;
using apps::Options;

// A StatusCode no Execute would write.
constexpr EFI_STATUS kUntouched = 0x5A5A5A5A;

// NoAddress exists for 2.0 alone, whose Execute takes the address of the parent handle; 1.x takes
// the handle itself.
enum class Parent { ShellImage, NotAnImage, NoAddress };

struct ExecuteCase {
  const char* name;
  bool shell20;  // EFI_SHELL_PROTOCOL, else EFI_SHELL_ENVIRONMENT2
  Parent parent;
  std::u16string line;
  EFI_STATUS result;
  EFI_STATUS statusCode;  // 2.0 only
  bool runs;              // recite.efi was started
};

// A line that cannot be split or a parent that is no image is refused before StatusCode is
// written, whereas an unknown command does run as a line and reports its status there.
TEST(ShellExecute, RefusesWhatItCannotRunAndReportsWhatItRan) {
  const ExecuteCase cases[] = {
      {"2.0 runs the line", true, Parent::ShellImage, u"recite.efi a", EFI_SUCCESS, EFI_SUCCESS, true},
      {"2.0, an unknown command", true, Parent::ShellImage, u"nothere", EFI_NOT_FOUND, EFI_NOT_FOUND, false},
      {"2.0, a line that does not split", true, Parent::ShellImage, u"recite.efi \"open", EFI_INVALID_PARAMETER,
       kUntouched, false},
      {"2.0, a parent that is no image", true, Parent::NotAnImage, u"recite.efi a", EFI_INVALID_PARAMETER, kUntouched,
       false},
      {"2.0, no parent handle at all", true, Parent::NoAddress, u"recite.efi a", EFI_INVALID_PARAMETER, kUntouched,
       false},
      {"1.x runs the line", false, Parent::ShellImage, u"recite.efi a", EFI_SUCCESS, kUntouched, true},
      {"1.x, a line that does not split", false, Parent::ShellImage, u"recite.efi a^", EFI_INVALID_PARAMETER,
       kUntouched, false},
      {"1.x, a parent that is no image", false, Parent::NotAnImage, u"recite.efi a", EFI_INVALID_PARAMETER, kUntouched,
       false},
  };
  for (const ExecuteCase& call : cases) {
    SCOPED_TRACE(call.name);
    // In this mode one platform offers both protocols, so each case can look up the two and call
    // the one it names.
    auto platform = MakePlatform(Options(host::ShellMode::Both));
    ASSERT_TRUE(platform);
    const auto active = platform->activate();
    EFI_BOOT_SERVICES* bootServices = platform->systemTable()->BootServices;
    VOID* shell = nullptr;
    VOID* environment = nullptr;
    ASSERT_EQ(bootServices->LocateProtocol(&gEfiShellProtocolGuid, nullptr, &shell), EFI_SUCCESS);
    ASSERT_EQ(bootServices->LocateProtocol(&gEfiShellEnvironment2Guid, nullptr, &environment), EFI_SUCCESS);
    // A real handle, carrying a protocol, but no EFI_LOADED_IMAGE_PROTOCOL.
    EFI_HANDLE notAnImage = nullptr;
    // Stands in as the interface: installing needs an address, and the test never calls through
    // it.
    int anything = 0;
    // With a null handle on entry InstallProtocolInterface creates a new one and stores it in
    // notAnImage.
    ASSERT_EQ(bootServices->InstallProtocolInterface(&notAnImage, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE,
                                                     &anything),
              EFI_SUCCESS);
    // NoAddress gets the shell's handle here too, but the call below passes nullptr in place of
    // its address.
    EFI_HANDLE parent = call.parent == Parent::NotAnImage ? notAnImage : platform->shellHandle();

    // A copy, because Execute takes a non-const string and the case is const.
    std::u16string line = call.line;
    EFI_STATUS statusCode = kUntouched;
    const EFI_STATUS result =
        call.shell20 ? static_cast<EFI_SHELL_PROTOCOL*>(shell)->Execute(
                           call.parent == Parent::NoAddress ? nullptr : &parent, line.data(), nullptr, &statusCode)
                     : static_cast<EFI_SHELL_ENVIRONMENT2*>(environment)->Execute(parent, line.data(), FALSE);
    EXPECT_EQ(result, call.result) << std::hex << result;
    // In the 1.x cases the call is given no address for a status code, so the value has to be the
    // initial one.
    EXPECT_EQ(statusCode, call.statusCode) << std::hex << statusCode;
    // Has to stop the test on a mismatch, since the next check reads element 0.
    ASSERT_EQ(platform->imageRuns().size(), call.runs ? 1u : 0u);
    if (call.runs) {
      EXPECT_EQ(platform->imageRuns()[0].parent, platform->shellHandle());
    }
  }
}

}  // namespace
