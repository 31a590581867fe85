// The volume folder made the worker's root directory and its working one, so
// that no path an image gives a system call, absolute or relative, names
// anything beyond the volume: not /etc, not /proc, not the supervisor's
// working directory. Landlock keeps what the worker opens inside the volume,
// but not what it looks at (statx, fstatat, readlinkat): this does.
#include "Isolation/AddressSanitizer.h"
#include "Isolation/Confinement.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::isolation {

std::expected<void, std::string> applyVolumeRoot(const std::filesystem::path& volume) {
#if defined(HOST_ADDRESS_SANITIZER)
  // The address sanitizer reads the process's map from /proc/self/maps, which a root inside the volume hides.
  static_cast<void>(volume);
  return {};
#else
  // Root may change its root directory; anyone else may in a user namespace
  // of their own, where that right reaches nothing beyond the namespace.
  if (chroot(volume.c_str()) != 0) {
    if (errno != EPERM) return std::unexpected("cannot make " + volume.string() + " the root: " + std::strerror(errno));
    if (unshare(CLONE_NEWUSER) != 0) {
      return std::unexpected("user namespaces are not available here (" + std::string(std::strerror(errno)) +
                             "): images may see the names and details of files beyond the volume");
    }
    if (chroot(volume.c_str()) != 0) {
      return std::unexpected("cannot make " + volume.string() + " the root: " + std::strerror(errno));
    }
  }
  if (chdir("/") != 0) return std::unexpected(std::string("cannot move into the volume: ") + std::strerror(errno));
  return {};
#endif
}

}  // namespace host::isolation
