// Landlock, from its published kernel interface: the access rights each ABI
// version handles, the volume given read access beneath it (and the rights
// its files and directories change by when it is writable), TCP bind and
// connect handled with no port allowed, signals and abstract sockets scoped.
#include "Isolation/Confinement.h"

#include "Isolation/AddressSanitizer.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::isolation {
namespace {

struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};

struct [[gnu::packed]] PathBeneath {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

constexpr std::uint32_t kCreateRulesetVersion = 1;
constexpr int kRulePathBeneath = 1;
constexpr std::uint64_t kReadFile = 1u << 2;
constexpr std::uint64_t kReadDir = 1u << 3;
// What EFI_FILE_PROTOCOL changes: file contents, removals, new files and
// directories, renames across directories (REFER) and sizes (TRUNCATE); never
// links, devices, pipes or sockets.
constexpr std::uint64_t kChangeVolume = 1u << 1 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 13 | 1u << 14;
constexpr std::uint64_t kNetBindTcp = 1u << 0;
constexpr std::uint64_t kNetConnectTcp = 1u << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1u << 0;
constexpr std::uint64_t kScopeSignal = 1u << 1;

// The file-system rights an ABI version handles: 13 in the first, then
// REFER (2), TRUNCATE (3) and IOCTL_DEV (5) were added.
constexpr std::uint64_t fileSystemRights(long abi) {
  std::uint64_t rights = (1u << 13) - 1;
  if (abi >= 2) rights |= 1u << 13;
  if (abi >= 3) rights |= 1u << 14;
  if (abi >= 5) rights |= 1u << 15;
  return rights;
}

#if defined(HOST_ADDRESS_SANITIZER)
// The address sanitizer finds the stack it checks in the process's own map,
// /proc/self/maps; Landlock knows /proc's files by no lasting inode, so all
// of /proc is readable in a sanitized build.
constexpr const char* kAlsoReadable[] = {"/proc"};
#else
constexpr std::array<const char*, 0> kAlsoReadable{};
#endif

std::string because(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

[[noreturn]] void cannotApply(const std::string& why) {
  std::fprintf(stderr, "uefi-host: the worker cannot confine itself: Landlock %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

}  // namespace

std::expected<void, std::string> applyLandlock(const std::filesystem::path& volume, bool writableVolume) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi < 0) {
    return std::unexpected("Landlock is not available here (" + std::string(std::strerror(errno)) +
                           "): images may read and write files beyond the volume and use the network");
  }
  RulesetAttributes attributes{fileSystemRights(abi), 0, 0};
  std::size_t size = sizeof attributes.handledAccessFs;
  if (abi >= 4) {
    attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    size += sizeof attributes.handledAccessNet;
  }
  if (abi >= 6) {
    attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    size += sizeof attributes.scoped;
  }
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
  if (ruleset < 0) cannotApply(because("create_ruleset"));
  const int folder = open(volume.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
  if (folder < 0) cannotApply(because(("open " + volume.string()).c_str()));
  // A right this ABI does not handle cannot be granted, nor does it need to be.
  const std::uint64_t changes = writableVolume ? kChangeVolume & attributes.handledAccessFs : 0;
  const PathBeneath volumeRights{kReadFile | kReadDir | changes, folder};
  if (syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &volumeRights, 0) != 0) {
    cannotApply(because("add_rule"));
  }
  close(folder);
  for (const char* path : kAlsoReadable) {
    const int file = open(path, O_PATH | O_CLOEXEC);
    const PathBeneath alsoReadable{kReadFile | kReadDir, file};
    if (file < 0 || syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &alsoReadable, 0) != 0) {
      cannotApply(because(path));
    }
    close(file);
  }
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) cannotApply(because("restrict_self"));
  close(ruleset);
  return {};
}

}  // namespace host::isolation
