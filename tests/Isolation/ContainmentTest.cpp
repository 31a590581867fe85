// Images that fault or never return, run on the hosted platform: each is
// stopped with a report naming the signal and where it stood, its command
// ends with EFI_ABORTED, and whatever started it goes on.
#include "Common/AppFixture.h"
#include "Common/ScratchVolume.h"
#include "Isolation/Containment.h"
#include "Pe/PeImage.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <filesystem>
#include <string>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::Options;
using apps::Writes;

namespace fs = std::filesystem;

constexpr auto kTimeout = std::chrono::milliseconds(200);

struct Misbehaviour {
  const char* image;   // in the test images' folder
  std::string report;  // what the report says before the offset
};

const Misbehaviour kMisbehaviours[] = {
    {"NullWrite.efi", "SIGSEGV (invalid access to 0x0) at "},
    {"InvalidOpcode.efi", "SIGILL (invalid instruction) at "},
    {"DeepRecursion.efi", "SIGSEGV (stack overflow) at "},
    {"EndlessLoop.efi", "SIGALRM (still running after 0.2 s) at "},
};

// A volume of its own per case: the real images, and one misbehaving image
// under the name `as`.
class Volume : public apps::ScratchVolume {
 public:
  Volume(const char* misbehaving, const std::string& as) {
    image(apps::kKickoff, "Kickoff.efi").image(apps::kRecite, "Recite.efi");
    image(std::string(EFI_TEST_IMAGES_DIR "/") + misbehaving, as);
  }
};

std::unique_ptr<host::Platform> PlatformOn(const Volume& volume) {
  host::PlatformOptions options = Options();
  options.volume = volume.path();
  options.timeout = kTimeout;
  return MakePlatform(options);
}

// The report names the image and an offset inside it.
void ExpectStopped(const host::ImageRun& run, const Misbehaviour& misbehaviour) {
  EXPECT_EQ(run.status, EFI_ABORTED);
  ASSERT_TRUE(run.stopped);
  const std::string where = misbehaviour.report + run.file + "+0x";
  ASSERT_EQ(run.stopped->rfind(where, 0), 0u) << *run.stopped;
  const unsigned long offset = std::stoul(run.stopped->substr(where.size()), nullptr, 16);
  EXPECT_GT(offset, 0u) << *run.stopped;
  EXPECT_LT(offset, run.imageSize) << *run.stopped;
}

TEST(Containment, AStoppedImageEndsItsCommandAndTheNextOneRuns) {
  for (const Misbehaviour& misbehaviour : kMisbehaviours) {
    SCOPED_TRACE(misbehaviour.image);
    const Volume volume(misbehaviour.image, "bad.efi");
    auto platform = PlatformOn(volume);
    ASSERT_TRUE(platform);
    const std::size_t handlesBefore = platform->handles().size();

    const auto stopped = platform->runCommandLine(u"bad.efi x");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, EFI_ABORTED);
    ASSERT_EQ(platform->imageRuns().size(), 1u);
    ExpectStopped(platform->imageRuns()[0], misbehaviour);
    const host::TraceEntry& entry = platform->trace().back();
    EXPECT_EQ(entry.service, "Image.Entry");
    EXPECT_EQ(entry.status, EFI_ABORTED);
    EXPECT_NE(entry.result.find(*platform->imageRuns()[0].stopped), std::string::npos) << entry.result;

    const auto next = platform->runCommandLine(u"recite.efi after");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, EFI_SUCCESS);
    EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{u"FS0:\\recite.efi\r\n", u"after\r\n"}));
    EXPECT_EQ(platform->handles().size(), handlesBefore) << "the stopped image's handle is gone";
    ExpectCleanRun(*platform);
  }
}

TEST(Containment, AParentGetsTheStoppedChildsStatusFromExecute) {
  for (const Misbehaviour& misbehaviour : kMisbehaviours) {
    SCOPED_TRACE(misbehaviour.image);
    const Volume volume(misbehaviour.image, "recite.efi");
    auto platform = PlatformOn(volume);
    ASSERT_TRUE(platform);

    const auto status = platform->runCommandLine(u"kickoff.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_ABORTED) << "Kickoff ends with its child's status";
    ASSERT_EQ(platform->imageRuns().size(), 2u);
    EXPECT_EQ(platform->imageRuns()[0].status, EFI_ABORTED);
    EXPECT_FALSE(platform->imageRuns()[0].stopped) << "Kickoff itself returned";
    ExpectStopped(platform->imageRuns()[1], misbehaviour);
    ASSERT_EQ(platform->executeCalls().size(), 1u);
    EXPECT_EQ(platform->executeCalls()[0].result, EFI_SUCCESS);
    EXPECT_EQ(platform->executeCalls()[0].statusCodeWritten, EFI_ABORTED);
    ExpectCleanRun(*platform);
  }
}

TEST(Containment, ManyStoppedImagesLeaveTheGuardAsItWas) {
  const Volume volume("NullWrite.efi", "nullwrite.efi");
  for (const char* image : {"InvalidOpcode.efi", "DeepRecursion.efi"}) {
    fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / image, volume.path() / image);
  }
  auto platform = PlatformOn(volume);
  ASSERT_TRUE(platform);
  const std::size_t handlesBefore = platform->handles().size();
  const std::u16string faulting[] = {u"nullwrite.efi", u"invalidopcode.efi", u"deeprecursion.efi"};
  constexpr unsigned kStopped = 100;
  for (unsigned i = 0; i < kStopped; ++i) {
    const auto stopped = platform->runCommandLine(faulting[i % std::size(faulting)]);
    ASSERT_TRUE(stopped) << stopped.error();
    ASSERT_EQ(*stopped, EFI_ABORTED) << "command " << i;
  }
  const auto next = platform->runCommandLine(u"recite.efi after");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, EFI_SUCCESS);
  EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{u"FS0:\\recite.efi\r\n", u"after\r\n"}));
  EXPECT_EQ(platform->handles().size(), handlesBefore);
  ExpectCleanRun(*platform);
}

// A child's time is what is left of its parent's: one whose own limit lies
// beyond the parent's is stopped when the parent's runs out. Spin.efi runs
// for a second or two, within the child's own limit, past the parent's.
std::optional<std::expected<EFI_STATUS, host::isolation::Fault>> gChildOutcome;
const host::pe::PeImage* gSpin = nullptr;
const host::isolation::ImageStack* gChildStack = nullptr;

EFI_STATUS EFIAPI StartChild(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16*) {
  EFI_SYSTEM_TABLE noConsole{};
  gChildOutcome =
      host::isolation::runContained(gSpin->entry(), nullptr, &noConsole, {"child.efi", gSpin->base(), gSpin->size()},
                                    *gChildStack, std::chrono::seconds(60));
  return EFI_SUCCESS;
}

TEST(Containment, AChildIsStoppedWhenItsParentsTimeRunsOut) {
  auto spin = host::pe::PeImage::loadFile(fs::path(EFI_TEST_IMAGES_DIR) / "Spin.efi", "spin.efi");
  ASSERT_TRUE(spin) << spin.error().message;
  auto parentStack = host::isolation::ImageStack::create();
  auto childStack = host::isolation::ImageStack::create();
  ASSERT_TRUE(parentStack && childStack);
  gSpin = &*spin;
  gChildStack = &*childStack;
  gChildOutcome.reset();
  // The parent's console write starts the child, as an Execute would.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL conOut{};
  conOut.OutputString = StartChild;
  EFI_SYSTEM_TABLE withConsole{};
  withConsole.ConOut = &conOut;

  const auto parent = host::isolation::runContained(spin->entry(), nullptr, &withConsole,
                                                    {"parent.efi", spin->base(), spin->size()}, *parentStack, kTimeout);
  ASSERT_TRUE(gChildOutcome) << "the parent never started its child";
  ASSERT_FALSE(*gChildOutcome) << "the child ran past its parent's time";
  EXPECT_EQ(gChildOutcome->error().signal, SIGALRM);
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().signal, SIGALRM);
}

}  // namespace
