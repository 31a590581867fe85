#include "Isolation/Confinement.h"

#include "Isolation/AddressSanitizer.h"
#include "Isolation/Descriptors.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::isolation {
namespace {

// The standard streams, the report pipe, the volume folder, an image being
// read, and the file handles images hold open, each with its directory.
constexpr rlim_t kOpenFiles = 256;

[[noreturn]] void cannotConfine(const std::string& why) {
  std::fprintf(stderr, "uefi-host: the worker cannot confine itself: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

void limit(int resource, rlim_t value, const char* name) {
  const rlimit wanted{value, value};
  if (setrlimit(resource, &wanted) != 0) cannotConfine(std::string("setrlimit ") + name + ": " + std::strerror(errno));
}

}  // namespace

ReadyConfinement confineReadyWorker(const ConfinementSettings& settings) {
  ReadyConfinement confined;
  auto& notes = confined.notes;
  limit(RLIMIT_CORE, 0, "RLIMIT_CORE");
  limit(RLIMIT_NOFILE, kOpenFiles, "RLIMIT_NOFILE");
#if !defined(HOST_ADDRESS_SANITIZER)
  // The sanitizer's shadow memory alone is larger than any such limit. Room
  // beyond the pool for the host's own memory: images, their stacks, the
  // copies a 4 Mi-unit command line takes; and the machine's memory, reserved
  // already, whatever of it is used.
  constexpr rlim_t kAddressSpaceBeyondPool = rlim_t{1} << 30;
  if (settings.poolLimit) {
    const rlim_t pool = *settings.poolLimit;
    const rlim_t beyond = kAddressSpaceBeyondPool + settings.reservedBytes;
    const bool unbounded = pool >= RLIM_INFINITY - beyond;
    limit(RLIMIT_AS, unbounded ? RLIM_INFINITY : pool + beyond, "RLIMIT_AS");
  }
#endif
  if (const auto filled = fillBelowVolumeFds(); !filled) cannotConfine(filled.error());
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) cannotConfine(std::string("no_new_privs: ") + std::strerror(errno));
  if (const auto landlock = applyLandlock(settings.volume, settings.writableVolume); !landlock) {
    notes.push_back(landlock.error());
  }
  // After Landlock, which finds the volume by its path.
  if (const auto root = applyVolumeRoot(settings.volume); !root) notes.push_back(root.error());
  if (const auto seccomp = applySeccomp(settings.writableVolume); !seccomp) {
    notes.push_back(seccomp.error());
  } else {
    confined.filtered = true;
  }
  confined.writableVolume = settings.writableVolume;
  return confined;
}

void confineLineWorker(const ReadyConfinement& ready) {
  // No new processes: the filter refuses every way to make one; without a
  // filter, a limit of none, which the ready worker could not have had.
  if (!ready.filtered) {
    limit(RLIMIT_NPROC, 0, "RLIMIT_NPROC");
  } else if (!applyLineSeccomp(ready.writableVolume)) {
    cannotConfine(std::string("its own seccomp filter: ") + std::strerror(errno));
  }
}

}  // namespace host::isolation
