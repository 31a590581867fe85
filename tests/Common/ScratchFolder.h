// A folder of its own for one test's scratch files: made by mkdtemp in the
// temporary folder (TMPDIR's, when set), so that no two tests, runs or
// clones ever share a name, and removed with everything in it at the end.
#ifndef TESTS_COMMON_SCRATCH_FOLDER_H_
#define TESTS_COMMON_SCRATCH_FOLDER_H_

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
 public:
  // `what` starts the folder's name, to tell whose it is while it exists.
  explicit ScratchFolder(const std::string& what) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("uefi-host-" + what + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

#endif
