// A volume folder of its own for one test: copies of built images under the
// names the test gives them, and text files it writes.
#ifndef TESTS_APPS_SCRATCH_VOLUME_H_
#define TESTS_APPS_SCRATCH_VOLUME_H_

#include "AppFixture.h"
#include "Common/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace apps {

class ScratchVolume {
 public:

  // `from` is a path under the build's image folders, e.g. EFI_IMAGES_DIR "/Recite.efi".
  ScratchVolume &image(const std::string &from, const std::string &as) {
    std::filesystem::create_directories((path_ / as).parent_path());
    std::filesystem::copy_file(from, path_ / as, std::filesystem::copy_options::overwrite_existing);
    return *this;
  }
  // Replaces a file that is already there. Binary mode keeps \r\n and NUL bytes as given, and the
  // temporary stream closes at the end of its statement, so the bytes are written out before a
  // platform looks for them.
  ScratchVolume &file(const std::string &name, const std::string &bytes) {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return *this;
  }
  ScratchVolume &folder(const std::string &name) {
    std::filesystem::create_directories(path_ / name);
    return *this;
  }
  // A file that cannot be opened reads as an empty string.
  std::string read(const std::string &name) const {
    std::ifstream stream(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  const std::filesystem::path &path() const { return path_; }

  std::unique_ptr<host::Platform> platform(host::ShellMode shell = host::ShellMode::Shell20) const {
    host::PlatformOptions options = Options(shell);
    options.volume = path_;
    return MakePlatform(options);
  }

 private:
  ScratchFolder folder_{"volume"};
  const std::filesystem::path &path_ = folder_.path();
};

inline const std::string kRecite = EFI_IMAGES_DIR "/Recite.efi";
inline const std::string kKickoff = EFI_IMAGES_DIR "/Kickoff.efi";
inline const std::string kShellProbe = EFI_TEST_IMAGES_DIR "/ShellProbe.efi";
inline const std::string kNullWrite = EFI_TEST_IMAGES_DIR "/NullWrite.efi";

}  // namespace apps

#endif
