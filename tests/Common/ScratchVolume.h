// A volume folder of its own for one test: copies of built images under the
// names the test gives them, and text files it writes.
#ifndef TESTS_COMMON_SCRATCH_VOLUME_H_
#define TESTS_COMMON_SCRATCH_VOLUME_H_

#include "Common/AppFixture.h"
#include "Common/ScratchFolder.h"
#include "Firmware/Keys.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace apps {

// The time the fixtures' clock stands at, and their files are dated with: 01/01/2027 14:42 UTC.
inline constexpr EFI_TIME kFixtureClock{2027, 1, 1, 14, 42, 0, 0, 0, 0, 0, 0};
inline constexpr time_t kFixtureSeconds = 1798814520;

class ScratchVolume {
 public:
  // `from` is a path under the build's image folders, e.g. EFI_IMAGES_DIR "/Recite.efi".
  ScratchVolume& image(const std::string& from, const std::string& as) {
    std::filesystem::create_directories((path_ / as).parent_path());
    std::filesystem::copy_file(from, path_ / as, std::filesystem::copy_options::overwrite_existing);
    return *this;
  }
  ScratchVolume& file(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return *this;
  }
  ScratchVolume& folder(const std::string& name) {
    std::filesystem::create_directories(path_ / name);
    return *this;
  }
  std::string read(const std::string& name) const {
    std::ifstream stream(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  const std::filesystem::path& path() const { return path_; }

  // Every file and folder so far dated kFixtureClock, so that what ls prints of them is fixed.
  ScratchVolume& dateAll() {
    const timespec times[2] = {{kFixtureSeconds, 0}, {kFixtureSeconds, 0}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    utimensat(AT_FDCWD, path_.c_str(), times, 0);
    return *this;
  }
  // A platform whose clock stands at kFixtureClock, whose ConIn gives `keys` (in --keys form).
  std::unique_ptr<host::Platform> datedPlatform(std::u16string_view keys = u"") const {
    host::PlatformOptions options = Options();
    options.volume = path_;
    options.clock = kFixtureClock;
    options.keys = host::fw::keysOfText(keys);
    return MakePlatform(options);
  }

  std::unique_ptr<host::Platform> platform(host::ShellMode shell = host::ShellMode::Shell20) const {
    host::PlatformOptions options = Options(shell);
    options.volume = path_;
    return MakePlatform(options);
  }

 private:
  ScratchFolder folder_{"volume"};
  const std::filesystem::path& path_ = folder_.path();
};

inline const std::string kRecite = EFI_IMAGES_DIR "/Recite.efi";
inline const std::string kKickoff = EFI_IMAGES_DIR "/Kickoff.efi";
inline const std::string kShellProbe = EFI_TEST_IMAGES_DIR "/ShellProbe.efi";
inline const std::string kNullWrite = EFI_TEST_IMAGES_DIR "/NullWrite.efi";

}  // namespace apps

#endif
