// Installs the seccomp filter of FilterProgram.h for this host's width and
// the kind of volume, with the worker's own process id put in.
#include "Isolation/Confinement.h"
#include "Isolation/FilterProgram.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::isolation {

std::expected<void, std::string> applySeccomp(bool writableVolume) {
  auto code = forProcess(filterProgram(kHostWidth, writableVolume), static_cast<std::uint32_t>(getpid()));
  const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0) return {};
  return std::unexpected("seccomp is not available here (" + std::string(std::strerror(errno)) +
                         "): images may make any system call");
}

}  // namespace host::isolation
