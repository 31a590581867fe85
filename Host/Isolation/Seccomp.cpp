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

constexpr sock_filter kRefuse{BPF_RET | BPF_K, 0, 0, SECCOMP_RET_TRAP};

// Statements that go on past their end when `condition` holds, and refuse the call when it does not.
std::vector<sock_filter> test(const Condition& condition) {
  if (condition.check == Check::Any) return {};
  std::vector<sock_filter> code;
  // On X64 a value allowed passes whole, as the kernel reads a pointer: its
  // upper half must be zero too. The values refused are ints (descriptors),
  // of which the kernel reads the lower half only.
  if (sizeof(void*) == 8 && condition.check == Check::ArgumentIn) {
    code = {statement(BPF_LD | BPF_W | BPF_ABS, argumentAt(condition.argument) + 4),
            jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0), kRefuse};
  }
  code.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentAt(condition.argument)));
  if (condition.check == Check::ArgumentHasNone) {
    code.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, condition.values[0], 0, 1));
    code.push_back(kRefuse);
    return code;
  }
  // Each comparison jumps to the statement after the last of them on a match.
  const auto count = static_cast<std::uint8_t>(condition.values.size());
  for (std::uint8_t i = 0; i < count; ++i) {
    const std::uint32_t value =
        condition.values[i] == kOwnProcess ? static_cast<std::uint32_t>(getpid()) : condition.values[i];
    code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, static_cast<std::uint8_t>(count - i), 0));
  }
  if (condition.check == Check::ArgumentIn) {
    code.push_back(kRefuse);  // no match
  } else {
    code.push_back(jump(BPF_JMP | BPF_JA | BPF_K, 1, 0, 0));  // no match: past the refusal
    code.push_back(kRefuse);
  }
  return code;
}

std::vector<sock_filter> body(const AllowedCall& call) {
  std::vector<sock_filter> code = test(call.when);
  const auto second = test(call.andWhen);
  code.insert(code.end(), second.begin(), second.end());
  code.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return code;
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
  code.push_back(kRefuse);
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
