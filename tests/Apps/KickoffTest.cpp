// Kickoff.efi on the hosted platform, in each shell world: the Execute calls
// it makes, what the child printed, and both exit statuses.
#include "Common/AppFixture.h"
#include "Apps/BindingTrace.h"
#include "Common/ScratchVolume.h"
#include "Pe/PeImage.h"
#include "Support/Describe.h"

#include <algorithm>

namespace {

using apps::ExpectCleanRun;
using apps::ExpectSoundBinding;
using apps::MakePlatform;
using apps::Options;
using apps::Writes;
using host::ExecuteProtocol;
using host::ShellInstance;
using host::ShellMode;

// The exact text Execute must be handed in each world that reaches it. It does not vary with
// Kickoff's own arguments: the row run as Kickoff x "y z" expects this same line.
const std::u16string kCommandLine = u"recite.efi a1 b2 c3";
// One console write per element, line end included. The first is the full path on the volume,
// although the command line names just recite.efi.
const std::vector<std::u16string> kReciteLines = {u"FS0:\\recite.efi\r\n", u"a1\r\n", u"b2\r\n", u"c3\r\n"};

struct World {
  const char* name;
  ShellMode shell;
  std::u16string command;
  std::optional<ExecuteProtocol> executed;  // none: no Execute call at all
  ShellInstance instance;                   // the instance whose Execute ran the line
  EFI_STATUS kickoffStatus;
};

const host::ImageRun* FindRun(const host::Platform& platform, std::string_view file) {
  auto runs = platform.imageRuns();
  auto run = std::ranges::find_if(runs, [file](const host::ImageRun& run) { return run.file == file; });
  return run == runs.end() ? nullptr : &*run;
}

TEST(Kickoff, StartsReciteThroughTheShellItFinds) {
  const World worlds[] = {
      {"UEFI Shell 2.0", ShellMode::Shell20, u"kickoff.efi", ExecuteProtocol::Shell, ShellInstance::Shell, EFI_SUCCESS},
      {"EFI Shell 1.x", ShellMode::Shell1x, u"kickoff.efi", ExecuteProtocol::Environment2, ShellInstance::Shell,
       EFI_SUCCESS},
      {"both: 2.0 wins", ShellMode::Both, u"kickoff.efi", ExecuteProtocol::Shell, ShellInstance::Shell, EFI_SUCCESS},
      {"1.x start, 2.0 elsewhere", ShellMode::Shell1xWith20Elsewhere, u"kickoff.efi", ExecuteProtocol::Shell,
       ShellInstance::Shell, EFI_SUCCESS},
      {"own arguments change nothing", ShellMode::Shell20, u"Kickoff x \"y z\"", ExecuteProtocol::Shell,
       ShellInstance::Shell, EFI_SUCCESS},
      {"only foreign SESGuids", ShellMode::Shell1xForeignGuid, u"kickoff.efi", std::nullopt, ShellInstance::Shell,
       EFI_UNSUPPORTED},
      {"2.0 on the image's handle wins over the system's", ShellMode::Shell20OnImages, u"kickoff.efi",
       ExecuteProtocol::Shell, ShellInstance::Image, EFI_SUCCESS},
      {"1.x on the image's handle wins over the system's", ShellMode::Shell1xOnImages, u"kickoff.efi",
       ExecuteProtocol::Environment2, ShellInstance::Image, EFI_SUCCESS},
      {"the first matching environment in handle order", ShellMode::Shell1xTwoEnvironments, u"kickoff.efi",
       ExecuteProtocol::Environment2, ShellInstance::Shell, EFI_SUCCESS},
      {"2.0 parameters without a 2.0 shell: the 1.x pair", ShellMode::Shell1xWith20Parameters, u"kickoff.efi",
       ExecuteProtocol::Environment2, ShellInstance::Shell, EFI_SUCCESS},
      {"2.0 parameters of another handle are not taken", ShellMode::Shell1xStrayParameters, u"kickoff.efi",
       ExecuteProtocol::Environment2, ShellInstance::Shell, EFI_SUCCESS},
      {"argument vectors that differ: the 2.0 one", ShellMode::BothArgvDiffer, u"kickoff.efi", ExecuteProtocol::Shell,
       ShellInstance::Shell, EFI_SUCCESS},
  };
  for (const World& world : worlds) {
    SCOPED_TRACE(world.name);
    auto platform = MakePlatform(Options(world.shell));
    ASSERT_TRUE(platform);
    auto status = platform->runCommandLine(world.command);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, world.kickoffStatus) << std::hex << *status;
    ExpectCleanRun(*platform);

    const host::ImageRun* kickoff = platform->imageRuns().empty() ? nullptr : &platform->imageRuns().front();
    ASSERT_NE(kickoff, nullptr);
    for (std::size_t run = 0; run < platform->imageRuns().size(); ++run) {
      ExpectSoundBinding(*platform, run);
    }
    const host::ImageRun* recite = FindRun(*platform, "recite.efi");
    auto calls = platform->executeCalls();
    if (!world.executed) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(recite, nullptr);
      EXPECT_TRUE(platform->consoleWrites().empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    const host::ExecuteCall& call = calls[0];
    EXPECT_EQ(call.protocol, *world.executed);
    EXPECT_EQ(call.instance, world.instance);
    EXPECT_EQ(call.commandLine, kCommandLine);
    EXPECT_EQ(call.parentHandle, kickoff->image);
    EXPECT_EQ(call.result, EFI_SUCCESS);
    if (call.protocol == ExecuteProtocol::Shell) {
      // The addresses of two locals of main, a copy of the handle and the child
      // status, not of the image's own global.
      EXPECT_FALSE(call.parentArgument >= kickoff->imageBase &&
                   call.parentArgument < kickoff->imageBase + kickoff->imageSize);
      EXPECT_EQ(call.environment, 0u);
      EXPECT_NE(call.statusCode, call.parentArgument);
      EXPECT_LT(std::max(call.statusCode, call.parentArgument) - std::min(call.statusCode, call.parentArgument), 64u)
          << "the status is not a local beside the parent handle";
      EXPECT_EQ(call.statusCodeWritten, EFI_SUCCESS);
    } else {
      EXPECT_EQ(call.parentArgument, reinterpret_cast<std::uintptr_t>(kickoff->image));
      EXPECT_EQ(call.debugOutput, FALSE);
    }
    ASSERT_NE(recite, nullptr);
    EXPECT_EQ(recite->parent, kickoff->image);
    EXPECT_EQ(recite->depth, 1u);
    EXPECT_EQ(recite->status, EFI_SUCCESS);
    EXPECT_EQ(Writes(*platform), kReciteLines);
  }
}

// A volume holding Kickoff, and a test image under the name recite.efi when one is given.
class KickoffVolume : public apps::ScratchVolume {
 public:
  explicit KickoffVolume(const char* asRecite) {
    image(apps::kKickoff, "Kickoff.efi");
    if (asRecite) image(std::string(EFI_TEST_IMAGES_DIR "/") + asRecite, "recite.efi");
  }
};

TEST(Kickoff, EndsWithWhatBecameOfTheCommand) {
  enum class Child { Recite, Absent, StaleData };
  struct Case {
    const char* name;
    ShellMode shell;
    Child child;
    std::optional<unsigned> failOutputCall;
    EFI_STATUS executeResult;
    std::optional<EFI_STATUS> statusCodeWritten;  // 2.0 only
    EFI_STATUS kickoffStatus;
  };
  constexpr EFI_STATUS kStale = host::kStaleStatusCode;
  const Case cases[] = {
      {"2.0, recite.efi absent", ShellMode::Shell20, Child::Absent, std::nullopt, EFI_NOT_FOUND, EFI_NOT_FOUND,
       EFI_NOT_FOUND},
      {"1.x, recite.efi absent", ShellMode::Shell1x, Child::Absent, std::nullopt, EFI_NOT_FOUND, std::nullopt,
       EFI_NOT_FOUND},
      // As a real UEFI Shell 2.2: Kickoff can only pass on what the shell left.
      {"2.0 with a stale StatusCode, recite.efi absent", ShellMode::Shell20StaleStatus, Child::Absent, std::nullopt,
       EFI_SUCCESS, kStale, kStale},
      {"2.0 leaving StatusCode unwritten, recite.efi absent", ShellMode::Shell20NoStatus, Child::Absent, std::nullopt,
       EFI_SUCCESS, std::nullopt, EFI_SUCCESS},
      {"2.0, Recite fails", ShellMode::Shell20, Child::Recite, 1, EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
      {"1.x, Recite fails", ShellMode::Shell1x, Child::Recite, 1, EFI_DEVICE_ERROR, std::nullopt, EFI_DEVICE_ERROR},
      {"2.0, the child warns", ShellMode::Shell20, Child::StaleData, std::nullopt, EFI_SUCCESS, EFI_WARN_STALE_DATA,
       EFI_WARN_STALE_DATA},
      {"1.x, the child warns", ShellMode::Shell1x, Child::StaleData, std::nullopt, EFI_WARN_STALE_DATA, std::nullopt,
       EFI_WARN_STALE_DATA},
  };
  for (const Case& outcome : cases) {
    SCOPED_TRACE(outcome.name);
    KickoffVolume alone(outcome.child == Child::StaleData ? "StaleData.efi" : nullptr);
    host::PlatformOptions options = Options(outcome.shell);
    if (outcome.child != Child::Recite) {
      options.volume = alone.path();
    }
    options.failOutputCall = outcome.failOutputCall;
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    auto status = platform->runCommandLine(u"kickoff.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, outcome.kickoffStatus) << std::hex << *status;
    ASSERT_EQ(platform->executeCalls().size(), 1u);
    EXPECT_EQ(platform->executeCalls()[0].result, outcome.executeResult);
    EXPECT_EQ(platform->executeCalls()[0].statusCodeWritten, outcome.statusCodeWritten);
    if (outcome.child == Child::Absent) {
      EXPECT_EQ(Writes(*platform),
                std::vector<std::u16string>{u"'recite.efi' is not recognized as an internal or external command, "
                                            u"operable program, or script file.\r\n"});
    }
    ExpectCleanRun(*platform);
  }
}

// A volume holding Kickoff of this host's width and, as recite.efi, Recite of the other.
class VolumeWithForeignRecite : public apps::ScratchVolume {
 public:
  // The i386 images lie directly in the images directory and the x64 ones under X64. On an x64
  // host Kickoff therefore comes from X64 and Recite from the directory itself; on an i386 host it
  // is the reverse.
  VolumeWithForeignRecite() {
    const std::string images = EFI_ALL_IMAGES_DIR;
    const bool hostIsIa32 = host::pe::kHostMachine == host::pe::kMachineI386;
    image(images + (hostIsIa32 ? "" : "/X64") + "/Kickoff.efi", "Kickoff.efi");
    image(images + (hostIsIa32 ? "/X64" : "") + "/Recite.efi", "Recite.efi");
  }
};

// Firmware that cannot run an image's machine answers EFI_UNSUPPORTED, and so
// does Execute here; the reason, naming both machines, goes with its trace.
TEST(Kickoff, GetsUnsupportedForAChildOfTheOtherWidth) {
  const bool hostIsIa32 = host::pe::kHostMachine == host::pe::kMachineI386;
  const std::string reason =
      hostIsIa32 ? "recite.efi: an x64 image (machine 0x8664) does not run on this i386 host (machine 0x14C)"
                 : "recite.efi: an i386 image (machine 0x14C) does not run on this x64 host (machine 0x8664)";
  for (const ShellMode shell : {ShellMode::Shell20, ShellMode::Shell1x}) {
    SCOPED_TRACE(std::string(host::shellWorld(shell).name));
    VolumeWithForeignRecite volume;
    host::PlatformOptions options = Options(shell);
    options.volume = volume.path();
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    auto status = platform->runCommandLine(u"kickoff.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_UNSUPPORTED) << std::hex << *status;
    ASSERT_EQ(platform->executeCalls().size(), 1u);
    EXPECT_EQ(platform->executeCalls()[0].result, EFI_UNSUPPORTED);
    EXPECT_EQ(FindRun(*platform, "recite.efi"), nullptr);
    EXPECT_TRUE(platform->consoleWrites().empty());
    auto trace = platform->trace();
    auto execute =
        std::ranges::find_if(trace, [](const host::TraceEntry& entry) { return entry.service.ends_with(".Execute"); });
    ASSERT_NE(execute, trace.end());
    EXPECT_NE(execute->result.find(reason), std::string::npos) << execute->result;
    ExpectCleanRun(*platform);
  }
}

// The protocols named by the CloseProtocol calls that Kickoff made itself
// after Execute returned: the shell library's destructor releasing its binding.
std::vector<std::string> ClosedAtTheEnd(const host::Platform& platform, EFI_HANDLE kickoff) {
  const std::string agent = "AgentHandle=" + host::pointer(kickoff);
  auto trace = platform.trace();
  auto execute = std::ranges::find_if(
      trace, [](const host::TraceEntry& entry) { return entry.service.ends_with(".Execute") && entry.depth == 1; });
  std::vector<std::string> closed;
  for (auto entry = execute; entry != trace.end(); ++entry) {
    if (entry->depth != 1 || entry->service != "BootServices.CloseProtocol") continue;
    EXPECT_EQ(entry->status, EFI_SUCCESS) << entry->arguments;
    EXPECT_NE(entry->arguments.find(agent), std::string::npos) << entry->arguments;
    const std::size_t name = entry->arguments.find("Protocol=") + 9;
    closed.push_back(entry->arguments.substr(name, entry->arguments.find(',', name) - name));
  }
  return closed;
}

TEST(Kickoff, ReleasesTheShellBindingWhenItEnds) {
  struct Case {
    ShellMode shell;
    std::vector<std::string> closed;  // a 2.0 shell found by LocateProtocol was never opened
  };
  const Case cases[] = {
      {ShellMode::Shell20, {"ShellParameters"}},
      {ShellMode::Both, {"ShellParameters"}},
      {ShellMode::Shell1x, {"ShellEnvironment2", "ShellInterface"}},
      {ShellMode::Shell1xWith20Elsewhere, {"ShellEnvironment2", "ShellInterface"}},
      {ShellMode::Shell20OnImages, {"Shell", "ShellParameters"}},
      {ShellMode::Shell1xTwoEnvironments, {"ShellEnvironment2", "ShellInterface"}},
      // No complete 2.0 pair: what was opened of it is released too.
      {ShellMode::Shell1xWith20Parameters, {"ShellParameters", "ShellEnvironment2", "ShellInterface"}},
  };
  for (const Case& binding : cases) {
    SCOPED_TRACE(std::string(host::shellWorld(binding.shell).name));
    auto platform = MakePlatform(Options(binding.shell));
    ASSERT_TRUE(platform);
    ASSERT_TRUE(platform->runCommandLine(u"kickoff.efi"));
    ASSERT_FALSE(platform->imageRuns().empty());
    EXPECT_EQ(ClosedAtTheEnd(*platform, platform->imageRuns().front().image), binding.closed);
  }
}

}  // namespace
