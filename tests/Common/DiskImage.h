// A disk image for a test, in a scratch folder of its own: a sparse file of
// the size asked, partitioned by sfdisk (Debian's fdisk) from a script, as
// people partition theirs; and the small tables the tests partition with.
#ifndef TESTS_COMMON_DISK_IMAGE_H_
#define TESTS_COMMON_DISK_IMAGE_H_

#include "Common/ScratchFolder.h"
#include "Platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// 1 MiB disks: an EFI system partition of 512 blocks from 64, a data partition of 448 from 576.
inline constexpr std::string_view kGptScript =
    "label: gpt\n"
    "label-id: 1B2E3D4C-5A6B-4C7D-8E9F-0A1B2C3D4E5F\n"
    "first-lba: 34\n"
    "start=64, size=512, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=11111111-2222-4333-8444-555555555555, "
    "name=\"EFI system\"\n"
    "start=576, size=448, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE, "
    "name=\"data\"\n";
inline constexpr std::string_view kMbrScript =
    "label: dos\n"
    "label-id: 0x1234abcd\n"
    "start=64, size=512, type=ef\n"
    "start=576, size=448, type=83\n";
inline constexpr std::uint64_t kSmallDisk = 1 << 20;

class TestDisk {
 public:
  // `script` empty: the disk is left unpartitioned, all zeros.
  TestDisk(std::uint64_t bytes, std::string_view script) {
    { std::ofstream created(path_); }
    std::filesystem::resize_file(path_, bytes);
    if (script.empty()) return;
    std::ofstream(folder_.path() / "script") << script;
    const std::string command =
        "sfdisk -q " + path_.string() + " <" + (folder_.path() / "script").string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "sfdisk (Debian's fdisk) partitions the test's disk";
  }
  ~TestDisk() {
    for (const int fd : fds_) close(fd);
  }
  TestDisk(const TestDisk&) = delete;
  TestDisk& operator=(const TestDisk&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return std::filesystem::file_size(path_); }

  std::string read(std::uint64_t offset, std::size_t size) const {
    std::string bytes(size, '\0');
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(pread(fd, bytes.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    close(fd);
    return bytes;
  }
  void write(std::uint64_t offset, std::string_view bytes) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  // As the supervisor hands it to a platform: open, for writing unless `readOnly`, and kept open here.
  host::DiskImage open(bool readOnly) {
    const int fd = ::open(path_.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return {path_, fd};
  }

 private:
  ScratchFolder folder_{"disk"};
  std::filesystem::path path_ = folder_.path() / "disk.img";
  std::vector<int> fds_;
};

#endif
