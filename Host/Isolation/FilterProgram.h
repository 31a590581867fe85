// The classic-BPF programs seccomp runs on every system call of a confined
// worker, made at compile time from the rows of SystemCalls.h for each width
// and kind of volume: a call from another architecture kills the worker, a
// call of a row passes when its argument checks hold, and anything else
// raises SIGSYS, which stops the running image with the call named.
//
// There are two. The ready worker installs the whole one once (installing it
// is most of what confinement costs: the kernel compiles it and works out for
// every call number what it allows), with its own steps' rows and without the
// checks of the process's own id, which differs in each line worker. Each
// line worker adds the short one, which refuses the ready worker's calls and
// makes those checks: the kernel runs both and takes the stricter answer, so
// image code runs under the line rows exactly.
#ifndef HOST_ISOLATION_FILTER_PROGRAM_H_
#define HOST_ISOLATION_FILTER_PROGRAM_H_

#include "Isolation/SystemCalls.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host::isolation {

constexpr std::uint32_t auditArch(Width width) { return width == Width::I386 ? AUDIT_ARCH_I386 : AUDIT_ARCH_X86_64; }

namespace filter {

inline constexpr std::uint32_t kNumberAt = offsetof(seccomp_data, nr);
inline constexpr std::uint32_t kArchAt = offsetof(seccomp_data, arch);
// Each argument is a 64-bit slot, its low half first (x86 is little-endian).
constexpr std::uint32_t lowHalfAt(unsigned argument) { return offsetof(seccomp_data, args) + 8 * argument; }
constexpr std::uint32_t highHalfAt(unsigned argument) { return lowHalfAt(argument) + 4; }

inline constexpr sock_filter kRefuse{BPF_RET | BPF_K, 0, 0, SECCOMP_RET_TRAP};
inline constexpr sock_filter kAllow{BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW};
inline constexpr std::size_t kMaxJump = 255;  // a conditional jump's offsets are one byte each

constexpr sock_filter load(std::uint32_t at) { return {BPF_LD | BPF_W | BPF_ABS, 0, 0, at}; }

struct Program {
  std::vector<sock_filter> code;
  bool jumpsFit = true;       // no jump offset beyond kMaxJump
  bool numbersUnique = true;  // no call admitted by two rows

  // Appends a conditional jump whose offsets count the statements it skips.
  constexpr void jumpIf(std::uint16_t test, std::uint32_t k, std::size_t ifTrue, std::size_t ifFalse) {
    jumpsFit = jumpsFit && ifTrue <= kMaxJump && ifFalse <= kMaxJump;
    code.push_back({static_cast<std::uint16_t>(BPF_JMP | test | BPF_K), static_cast<std::uint8_t>(ifTrue),
                    static_cast<std::uint8_t>(ifFalse), k});
  }
};

// Every jump lands on a statement of the program, and the last statement returns.
constexpr bool landsInside(const std::vector<sock_filter>& code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (BPF_CLASS(code[i].code) == BPF_JMP && i + 1 + std::max(code[i].jt, code[i].jf) >= code.size()) return false;
  }
  return !code.empty() && BPF_CLASS(code.back().code) == BPF_RET;
}

constexpr bool checksOwnProcess(const Condition& condition) {
  if (condition.check != Check::In) return false;
  for (std::size_t i = 0; i < condition.count; ++i) {
    if (condition.values[i] == kOwnProcess) return true;
  }
  return false;
}

constexpr bool checksOwnProcess(const SystemCall& call) {
  return checksOwnProcess(call.when[0]) || checksOwnProcess(call.when[1]);
}

// Appends a check of `condition` that falls through when it holds and refuses the call when it does not.
constexpr void appendCheck(Program& program, Width width, const Condition& condition) {
  if (condition.check == Check::Any) return;
  auto& code = program.code;
  // A 64-bit kernel reads a pointer or a long whole but an int by its low
  // half: the check is made on the low half, so the high half must be zero
  // for the value the kernel reads to be the one checked, whichever it is.
  if (width == Width::X8664) {
    code.push_back(load(highHalfAt(condition.argument)));
    program.jumpIf(BPF_JEQ, 0, 1, 0);
    code.push_back(kRefuse);
  }
  code.push_back(load(lowHalfAt(condition.argument)));
  if (condition.check == Check::HasNone) {
    program.jumpIf(BPF_JSET, condition.values[0], 0, 1);
    code.push_back(kRefuse);
    return;
  }
  // Each comparison that matches jumps past the refusal after the last of them.
  const std::size_t comparisons = condition.count + (condition.floor != 0 ? 1 : 0);
  for (std::size_t i = 0; i < condition.count; ++i) {
    program.jumpIf(BPF_JEQ, condition.values[i], comparisons - i, 0);
  }
  if (condition.floor != 0) program.jumpIf(BPF_JGE, condition.floor, 1, 0);
  code.push_back(kRefuse);
}

constexpr bool admits(Volumes volumes, bool writableVolume) {
  return volumes == Volumes::Any || (volumes == Volumes::Writable) == writableVolume;
}

enum class Kind : std::uint8_t { Ready, Line };

// The row's call, passed when its checks hold, else refused; in the ready
// worker's program without the checks of the process's own id.
constexpr void appendRow(Program& program, Width width, const SystemCall& call, Kind kind) {
  Program body;
  for (const Condition& condition : call.when) {
    if (kind == Kind::Line || !checksOwnProcess(condition)) appendCheck(body, width, condition);
  }
  body.code.push_back(kAllow);
  program.jumpsFit = program.jumpsFit && body.jumpsFit;
  program.jumpIf(BPF_JEQ, static_cast<std::uint32_t>(call.number(width)), 0, body.code.size());
  program.code.insert(program.code.end(), body.code.begin(), body.code.end());
}

constexpr Program generate(Width width, bool writableVolume, Kind kind) {
  Program program;
  auto& code = program.code;
  code.push_back(load(kArchAt));
  program.jumpIf(BPF_JEQ, auditArch(width), 1, 0);
  code.push_back({BPF_RET | BPF_K, 0, 0, SECCOMP_RET_KILL_PROCESS});
  code.push_back(load(kNumberAt));
  std::vector<int> admitted;
  for (const SystemCall& call : kSystemCalls) {
    const int number = call.number(width);
    if (number == kNone || !admits(call.volumes, writableVolume)) continue;
    for (const int before : admitted) program.numbersUnique = program.numbersUnique && before != number;
    admitted.push_back(number);
    if (kind == Kind::Ready) {
      appendRow(program, width, call, kind);
    } else if (call.stage == Stage::Ready) {
      program.jumpIf(BPF_JEQ, static_cast<std::uint32_t>(number), 0, 1);
      code.push_back(kRefuse);
    } else if (checksOwnProcess(call)) {
      appendRow(program, width, call, kind);
    }
  }
  // What the ready worker's program refuses stays refused; the rest it has checked.
  code.push_back(kind == Kind::Ready ? kRefuse : kAllow);
  return program;
}

template <Width width, bool writableVolume, Kind kind>
constexpr auto build() {
  constexpr std::size_t length = generate(width, writableVolume, kind).code.size();
  std::array<sock_filter, length> code{};
  const Program program = generate(width, writableVolume, kind);
  for (std::size_t i = 0; i < length; ++i) code[i] = program.code[i];
  return code;
}

// The ready worker's, installed once a run; the line worker's, installed for
// each command line, so small that doing so costs little.
inline constexpr std::size_t kMaxLength = 512;
inline constexpr std::size_t kMaxLineLength = 32;

template <Width width, bool writableVolume>
constexpr bool sound() {
  const Program ready = generate(width, writableVolume, Kind::Ready);
  const Program line = generate(width, writableVolume, Kind::Line);
  return ready.jumpsFit && landsInside(ready.code) && ready.numbersUnique && ready.code.size() <= kMaxLength &&
         ready.code.size() <= BPF_MAXINSNS && line.jumpsFit && landsInside(line.code) &&
         line.code.size() <= kMaxLineLength;
}

static_assert(sound<Width::I386, false>() && sound<Width::I386, true>(), "an i386 program's jump or length");
static_assert(sound<Width::X8664, false>() && sound<Width::X8664, true>(), "an x86_64 program's jump or length");

}  // namespace filter

// The programs for one width and kind of volume, as the kernel takes them.
template <Width width, bool writableVolume>
inline constexpr auto kFilterProgram = filter::build<width, writableVolume, filter::Kind::Ready>();
template <Width width, bool writableVolume>
inline constexpr auto kLineFilterProgram = filter::build<width, writableVolume, filter::Kind::Line>();

// `program` with the stand-in for the line worker's own process id made `pid`.
inline std::vector<sock_filter> forProcess(std::span<const sock_filter> program, std::uint32_t pid) {
  std::vector<sock_filter> code(program.begin(), program.end());
  for (sock_filter& statement : code) {
    if (statement.code == (BPF_JMP | BPF_JEQ | BPF_K) && statement.k == kOwnProcess) statement.k = pid;
  }
  return code;
}

// The ready worker's program.
inline std::span<const sock_filter> filterProgram(Width width, bool writableVolume) {
  if (width == Width::I386) {
    return writableVolume ? std::span<const sock_filter>(kFilterProgram<Width::I386, true>)
                          : std::span<const sock_filter>(kFilterProgram<Width::I386, false>);
  }
  return writableVolume ? std::span<const sock_filter>(kFilterProgram<Width::X8664, true>)
                        : std::span<const sock_filter>(kFilterProgram<Width::X8664, false>);
}

// A line worker's own, with kOwnProcess still to be put in by forProcess.
inline std::span<const sock_filter> lineFilterProgram(Width width, bool writableVolume) {
  if (width == Width::I386) {
    return writableVolume ? std::span<const sock_filter>(kLineFilterProgram<Width::I386, true>)
                          : std::span<const sock_filter>(kLineFilterProgram<Width::I386, false>);
  }
  return writableVolume ? std::span<const sock_filter>(kLineFilterProgram<Width::X8664, true>)
                        : std::span<const sock_filter>(kLineFilterProgram<Width::X8664, false>);
}

}  // namespace host::isolation

#endif
