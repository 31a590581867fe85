/*
 * Lists the process's open descriptors from /proc/self/fd, and on that sorted list builds a check
 * that refuses any outside a given set and a step that plugs the free numbers below
 * kFirstVolumeFd. Both return a failed listing as their own error.
 */
#include "Isolation/Descriptors.h"

#include "Supervisor/WorkerChannels.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace host::isolation {
namespace {

std::string because(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::expected<std::vector<int>, std::string> heldDescriptors() {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir("/proc/self/fd"), closedir);
  if (!listing) return std::unexpected(because("cannot list /proc/self/fd"));
  std::vector<int> held;
  while (const dirent* entry = readdir(listing.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // "." and ".." leave `end` on a dot and are skipped; the listing's own descriptor is skipped
    // because it closes on return.
    if (*entry->d_name == '\0' || *end != '\0' || fd == dirfd(listing.get())) continue;
    held.push_back(static_cast<int>(fd));
  }
  std::ranges::sort(held);
  return held;
}

std::expected<void, std::string> holdsOnly(std::span<const int> given) {
  const auto held = heldDescriptors();
  if (!held) return std::unexpected(held.error());
  for (const int fd : *held) {
    if (std::ranges::find(given, fd) == given.end()) {
      return std::unexpected("the worker holds descriptor " + std::to_string(fd) + ", which it was not given");
    }
  }
  return {};
}

std::expected<void, std::string> fillBelowVolumeFds() {
  const auto held = heldDescriptors();
  if (!held) return std::unexpected(held.error());
  // The list is sorted, so its last entry is the highest and one comparison covers them all.
  if (!held->empty() && held->back() >= supervisor::kFirstVolumeFd) {
    return std::unexpected("descriptor " + std::to_string(held->back()) + " is open before any file of the volume");
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(because("cannot make a pipe to fill descriptors with"));
  close(ends[1]);
  // The pipe's own read end fills its place too: it was a free one below kFirstVolumeFd.
  const int filler = ends[0];
  for (int fd = 0; fd < supervisor::kFirstVolumeFd; ++fd) {
    // dup3 fails when both numbers are equal, so the filler is passed over; it would silently
    // close and replace an open descriptor, so held ones are too.
    if (fd == filler || std::ranges::binary_search(*held, fd)) continue;
    if (dup3(filler, fd, O_CLOEXEC) != fd)
      return std::unexpected(because("cannot fill descriptor " + std::to_string(fd)));
  }
  return {};
}

}  // namespace host::isolation
