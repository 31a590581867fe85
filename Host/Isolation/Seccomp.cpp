// Installs the seccomp filters of FilterProgram.h for this host's width and
// the kind of volume: the ready worker's once, and each line worker's own,
// with its process id put in.
#include "Isolation/Confinement.h"
#include "Isolation/FilterProgram.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::isolation {

std::expected<void, std::string> applySeccomp(bool writableVolume) {
  const auto program = filterProgram(kHostWidth, writableVolume);
  const sock_fprog filter{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0) return {};
  return std::unexpected("seccomp is not available here (" + std::string(std::strerror(errno)) +
                         "): images may make any system call");
}

bool applyLineSeccomp(bool writableVolume) {
  auto code = forProcess(lineFilterProgram(kHostWidth, writableVolume), static_cast<std::uint32_t>(getpid()));
  const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
  // The seccomp call itself, which the ready worker's filter admits with these arguments alone.
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace host::isolation
