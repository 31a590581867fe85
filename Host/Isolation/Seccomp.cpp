// The seccomp filter: a call from another architecture kills the worker, a
// call of the allow-list passes (some only with the arguments listed), and
// any other raises SIGSYS, which stops the running image with the call named.
// A writable volume admits the calls that change its files besides.
#include "Isolation/Confinement.h"
#include "Isolation/SystemCalls.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace host::isolation {
namespace {

constexpr std::uint32_t kNumberAt = offsetof(seccomp_data, nr);
constexpr std::uint32_t kArchAt = offsetof(seccomp_data, arch);
// The low half of a 64-bit argument slot, on a little-endian machine.
constexpr std::uint32_t argumentAt(unsigned index) { return offsetof(seccomp_data, args) + 8 * index; }

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse) {
  return BPF_JUMP(code, k, ifTrue, ifFalse);
}

std::vector<sock_filter> body(const AllowedCall& call) {
  const sock_filter allow = statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const sock_filter refuse = statement(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
  switch (call.check) {
    case Check::Any: return {allow};
    case Check::ArgumentHasNone:
      return {statement(BPF_LD | BPF_W | BPF_ABS, argumentAt(call.argument)),
              jump(BPF_JMP | BPF_JSET | BPF_K, call.values[0], 0, 1), refuse, allow};
    case Check::ArgumentIn:
    case Check::ArgumentNotIn: {
      // A value listed jumps past the next-to-last statement to the last one.
      std::vector<sock_filter> code{statement(BPF_LD | BPF_W | BPF_ABS, argumentAt(call.argument))};
      const auto count = static_cast<std::uint8_t>(call.values.size());
      for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint32_t value = call.values[i] == kOwnProcess ? static_cast<std::uint32_t>(getpid()) : call.values[i];
        code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, static_cast<std::uint8_t>(count - i), 0));
      }
      const bool listedPass = call.check == Check::ArgumentIn;
      code.push_back(listedPass ? refuse : allow);
      code.push_back(listedPass ? allow : refuse);
      return code;
    }
  }
  return {refuse};
}

std::vector<sock_filter> program(bool writableVolume) {
  std::vector<sock_filter> code{
      statement(BPF_LD | BPF_W | BPF_ABS, kArchAt),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kSystemCallArch, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      statement(BPF_LD | BPF_W | BPF_ABS, kNumberAt),
  };
  const auto admit = [&code](std::span<const AllowedCall> calls) {
    for (const AllowedCall& call : calls) {
      const auto rest = body(call);
      code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 0,
                          static_cast<std::uint8_t>(rest.size())));
      code.insert(code.end(), rest.begin(), rest.end());
    }
  };
  // First, so that a call both lists hold passes with the changing list's checks.
  if (writableVolume) admit(kVolumeChangingCalls);
  admit(kAllowedCalls);
  code.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  return code;
}

}  // namespace

std::expected<void, std::string> applySeccomp(bool writableVolume) {
  auto code = program(writableVolume);
  const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0) return {};
  return std::unexpected("seccomp is not available here (" + std::string(std::strerror(errno)) +
                         "): images may make any system call");
}

}  // namespace host::isolation
