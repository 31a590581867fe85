// Images that fault or never return, run on the hosted platform: each is
// stopped with a report naming the signal and where it stood, its command
// ends with EFI_ABORTED, and whatever started it goes on.
#include "AppFixture.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::Options;
using apps::Writes;

namespace fs = std::filesystem;

// EndlessLoop's expected report spells this limit as 0.2 s, so the two must change together.
constexpr auto kTimeout = std::chrono::milliseconds(200);

// The report is matched as a prefix and has to end in "at ", because ExpectStopped appends the
// image's name and offset directly to it.
struct Misbehaviour {
  const char *image;       // in the test images' folder
  std::string report;      // what the report says before the offset
};

const Misbehaviour kMisbehaviours[] = {
    {"NullWrite.efi", "SIGSEGV (invalid access to 0x0) at "},
    {"InvalidOpcode.efi", "SIGILL (invalid instruction) at "},
    {"DeepRecursion.efi", "SIGSEGV (stack overflow) at "},
    {"EndlessLoop.efi", "SIGALRM (still running after 0.2 s) at "},
};

// A volume of its own per case: the real images, and one misbehaving image
// under the name `as`.
class Volume {
 public:
  Volume(const char *image, const std::string &as)
      : path_(fs::temp_directory_path() / ("containment-" + std::to_string(getpid()) + "-" + as)) {
    fs::create_directories(path_);
    for (const char *real : {"Kickoff.efi", "Recite.efi"}) {
      fs::copy_file(fs::path(EFI_IMAGES_DIR) / real, path_ / real, fs::copy_options::overwrite_existing);
    }
    fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / image, path_ / as, fs::copy_options::overwrite_existing);
  }
  ~Volume() { fs::remove_all(path_); }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

std::unique_ptr<host::Platform> PlatformOn(const Volume &volume) {
  host::PlatformOptions options = Options();
  options.volume = volume.path();
  options.timeout = kTimeout;
  return MakePlatform(options);
}

// The report names the image and an offset inside it.
void ExpectStopped(const host::ImageRun &run, const Misbehaviour &misbehaviour) {
  EXPECT_EQ(run.status, EFI_ABORTED);
  ASSERT_TRUE(run.stopped);
  // For NullWrite.efi and a run whose file is bad.efi, the report must begin "SIGSEGV (invalid
  // access to 0x0) at bad.efi+0x"; rfind with position 0 matches at the start only. The
  // hexadecimal digits after that prefix are the offset.
  const std::string where = misbehaviour.report + run.file + "+0x";
  ASSERT_EQ(run.stopped->rfind(where, 0), 0u) << *run.stopped;
  const unsigned long offset = std::stoul(run.stopped->substr(where.size()), nullptr, 16);
  // Offset 0 is the image's header, where no code stands, and imageSize is already one past its
  // last byte, so both bounds are exclusive.
  EXPECT_GT(offset, 0u) << *run.stopped;
  EXPECT_LT(offset, run.imageSize) << *run.stopped;
}

// Each case gets its own volume and platform, so the counts of runs, handles and writes start
// afresh. The second command on the same platform is what shows that the stop did no lasting
// damage.
TEST(Containment, AStoppedImageEndsItsCommandAndTheNextOneRuns) {
  for (const Misbehaviour &misbehaviour : kMisbehaviours) {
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
    // Checked before the next command adds entries of its own. An image's calls are traced after
    // its Image.Entry, so finding that entry last also shows that the image made no traced call
    // before it was stopped.
    const host::TraceEntry &entry = platform->trace().back();
    EXPECT_EQ(entry.service, "Image.Entry");
    EXPECT_EQ(entry.status, EFI_ABORTED);
    EXPECT_NE(entry.result.find(*platform->imageRuns()[0].stopped), std::string::npos) << entry.result;

    const auto next = platform->runCommandLine(u"recite.efi after");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, EFI_SUCCESS);
    // Writes covers both commands, so this also shows that the stopped image printed nothing: the
    // two lines are Recite's own name and its one argument.
    EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{u"FS0:\\recite.efi\r\n", u"after\r\n"}));
    EXPECT_EQ(platform->handles().size(), handlesBefore) << "the stopped image's handle is gone";
    ExpectCleanRun(*platform);
  }
}

// Two results are kept apart here: Execute itself returns EFI_SUCCESS because the child was
// started, while the child's EFI_ABORTED arrives through the status code. Kickoff then ends with
// that code.
TEST(Containment, AParentGetsTheStoppedChildsStatusFromExecute) {
  for (const Misbehaviour &misbehaviour : kMisbehaviours) {
    SCOPED_TRACE(misbehaviour.image);
    const Volume volume(misbehaviour.image, "recite.efi");
    auto platform = PlatformOn(volume);
    ASSERT_TRUE(platform);

    const auto status = platform->runCommandLine(u"kickoff.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_ABORTED) << "Kickoff ends with its child's status";
    ASSERT_EQ(platform->imageRuns().size(), 2u);
    // The status alone cannot tell a stopped image from one that returned EFI_ABORTED; only the
    // stopped report can. Run 0 is Kickoff and run 1 its child, in the order they started.
    EXPECT_EQ(platform->imageRuns()[0].status, EFI_ABORTED);
    EXPECT_FALSE(platform->imageRuns()[0].stopped) << "Kickoff itself returned";
    ExpectStopped(platform->imageRuns()[1], misbehaviour);
    ASSERT_EQ(platform->executeCalls().size(), 1u);
    EXPECT_EQ(platform->executeCalls()[0].result, EFI_SUCCESS);
    EXPECT_EQ(platform->executeCalls()[0].statusCodeWritten, EFI_ABORTED);
    ExpectCleanRun(*platform);
  }
}

}  // namespace
