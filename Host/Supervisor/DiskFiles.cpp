#include "Supervisor/DiskFiles.h"

#include "Supervisor/WorkerChannels.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace host::supervisor {
namespace {

constexpr std::uint64_t kBlockBytes = 512;

std::expected<UniqueFd, std::string> openDiskFile(const std::filesystem::path& file, bool readOnly) {
  const std::string named = "--disk " + file.string();
  // Not blocking on a pipe's open, and never the controlling terminal: what it is, fstat says next.
  const int opened = open(file.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (opened < 0 && errno == EISDIR) return std::unexpected(named + " is a folder: a disk image is a regular file");
  if (opened < 0) {
    const int error = errno;
    return std::unexpected(named + ": cannot open it" + (readOnly ? "" : " for writing") + ": " + std::strerror(error) +
                           (!readOnly && (error == EACCES || error == EROFS) ? " (--read-only reads it only)" : ""));
  }
  // Above every number a worker is given, so that placing one never lands on another.
  UniqueFd fd(fcntl(opened, F_DUPFD_CLOEXEC, kFirstVolumeFd));
  close(opened);
  if (!fd) return std::unexpected(named + ": cannot keep it open: " + std::strerror(errno));
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return std::unexpected(named + ": " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected(named + " is not a regular file, as a disk image is");
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size == 0 || size % kBlockBytes != 0) {
    return std::unexpected(named + " is " + std::to_string(size) + " bytes, not a whole number of 512-byte blocks");
  }
  // Blocking again, as the mapping the worker reads it through does not care.
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::expected<std::vector<UniqueFd>, std::string> openDiskFiles(std::span<const std::filesystem::path> files,
                                                                bool readOnly) {
  std::vector<UniqueFd> fds;
  for (const auto& file : files) {
    auto fd = openDiskFile(file, readOnly);
    if (!fd) return std::unexpected(fd.error());
    fds.push_back(std::move(*fd));
  }
  return fds;
}

}  // namespace host::supervisor
