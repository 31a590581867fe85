// The seccomp programs made from the system call rows, run by a small
// classic-BPF interpreter on calls of both widths, as a line worker runs
// them: the ready worker's and its own, the stricter answer of the two
// taken. Every line row's call passes with arguments its checks admit and is
// refused with each argument its checks refuse (on x86_64, with a high half
// that is not zero too); a call of no line row (the ready worker's own among
// them), of another architecture or of the x32 ABI is refused; the ready
// worker's own calls pass its program; and each row's numbers are those the
// kernel's headers give its name.
#include "Isolation/FilterProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

using host::isolation::Check;
using host::isolation::Condition;
using host::isolation::kNone;
using host::isolation::kSystemCalls;
using host::isolation::SystemCall;
using host::isolation::Width;

constexpr std::uint32_t kPid = 4242;

// Runs a seccomp program on one call as the kernel does; std::nullopt for a
// statement the kernel would run but this interpreter does not know, or a
// jump or read out of bounds (which the kernel refuses when it is installed).
std::optional<std::uint32_t> Interpret(std::span<const sock_filter> program, const seccomp_data& call) {
  std::uint32_t accumulator = 0;
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& statement = program[pc];
    switch (statement.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (statement.k % 4 != 0 || statement.k + 4 > sizeof call) return std::nullopt;
        std::memcpy(&accumulator, reinterpret_cast<const std::byte*>(&call) + statement.k, 4);
        break;
      case BPF_RET | BPF_K: return statement.k;
      case BPF_JMP | BPF_JA | BPF_K: pc += statement.k; break;
      case BPF_JMP | BPF_JEQ | BPF_K: pc += accumulator == statement.k ? statement.jt : statement.jf; break;
      case BPF_JMP | BPF_JGE | BPF_K: pc += accumulator >= statement.k ? statement.jt : statement.jf; break;
      case BPF_JMP | BPF_JSET | BPF_K: pc += (accumulator & statement.k) != 0 ? statement.jt : statement.jf; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;  // ran off the end
}

// What a line worker runs under: the ready worker's program, installed
// before the line worker had its process id, and its own with that id.
struct Program {
  Width width;
  bool writable;
  std::span<const sock_filter> ready;
  std::vector<sock_filter> line;
  const char* name;
};

std::vector<Program> Programs() {
  using host::isolation::filterProgram;
  using host::isolation::forProcess;
  using host::isolation::lineFilterProgram;
  std::vector<Program> programs;
  for (const Width width : {Width::I386, Width::X8664}) {
    for (const bool writable : {false, true}) {
      programs.push_back({width, writable, filterProgram(width, writable),
                          forProcess(lineFilterProgram(width, writable), kPid),
                          width == Width::I386 ? (writable ? "i386, writable volume" : "i386, read-only volume")
                                               : (writable ? "x86_64, writable volume" : "x86_64, read-only volume")});
    }
  }
  return programs;
}

// As the kernel runs a process's filters: each of them, the answer of the
// highest precedence (the lowest, taken as signed) the one that holds.
std::optional<std::uint32_t> Interpret(const Program& program, const seccomp_data& call) {
  const auto ready = Interpret(program.ready, call);
  const auto line = Interpret(program.line, call);
  if (!ready || !line) return std::nullopt;
  return static_cast<std::int32_t>(*ready) < static_cast<std::int32_t>(*line) ? *ready : *line;
}

seccomp_data Call(const Program& program, int number) {
  seccomp_data call{};
  call.nr = number;
  call.arch = host::isolation::auditArch(program.width);
  // Arguments no check looks at hold anything.
  for (auto& argument : call.args) argument = 0xDEADBEEF;
  return call;
}

std::uint32_t Own(std::uint32_t value) { return value == host::isolation::kOwnProcess ? kPid : value; }

// A value the condition admits.
std::uint64_t Admitted(const Condition& condition) {
  if (condition.check == Check::HasNone) return 0;
  return condition.count > 0 ? Own(condition.values[0]) : condition.floor;
}

// Values the condition refuses: below its floor and none of its values, or one of its bits.
std::vector<std::uint64_t> Refused(const Condition& condition) {
  if (condition.check == Check::HasNone) {
    std::vector<std::uint64_t> bits;
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
      if (condition.values[0] & bit) bits.push_back(bit);
    }
    return bits;
  }
  std::vector<std::uint64_t> refused;
  const auto admitted = [&](std::uint64_t value) {
    for (std::size_t i = 0; i < condition.count; ++i) {
      if (Own(condition.values[i]) == value) return true;
    }
    return condition.floor != 0 && value >= condition.floor;
  };
  for (const std::uint64_t value : {0ull, 1ull, 2ull, 3ull, 4ull, 5ull, 4243ull, 0xFFFFFFFFull}) {
    if (!admitted(value)) refused.push_back(value);
  }
  if (condition.floor != 0) refused.push_back(condition.floor - 1);
  return refused;
}

bool Admits(const Program& program, const SystemCall& call) {
  return call.number(program.width) != kNone && host::isolation::filter::admits(call.volumes, program.writable) &&
         call.stage == host::isolation::Stage::Line;
}

// A call of the row with arguments its checks admit.
seccomp_data AdmittedCall(const Program& program, const SystemCall& call) {
  seccomp_data admitted = Call(program, call.number(program.width));
  for (const Condition& condition : call.when) {
    if (condition.check != Check::Any) admitted.args[condition.argument] = Admitted(condition);
  }
  return admitted;
}

TEST(SystemCallFilter, EveryRowPassesWithWhatItsChecksAdmitAndNothingElse) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    for (const SystemCall& call : kSystemCalls) {
      if (!Admits(program, call)) continue;
      SCOPED_TRACE(call.name);
      const seccomp_data admitted = AdmittedCall(program, call);
      EXPECT_EQ(Interpret(program, admitted), SECCOMP_RET_ALLOW);
      for (const Condition& condition : call.when) {
        if (condition.check == Check::Any) continue;
        for (const std::uint64_t value : Refused(condition)) {
          seccomp_data refused = admitted;
          refused.args[condition.argument] = value;
          EXPECT_EQ(Interpret(program, refused), SECCOMP_RET_TRAP)
              << "argument " << int(condition.argument) << " = " << value;
        }
        // The kernel reads a pointer whole: a value admitted in its low half is refused with a high half.
        if (program.width == Width::X8664) {
          seccomp_data high = admitted;
          high.args[condition.argument] |= 1ull << 32;
          EXPECT_EQ(Interpret(program, high), SECCOMP_RET_TRAP) << "argument " << int(condition.argument);
        }
      }
    }
  }
}

TEST(SystemCallFilter, WhatNoRowAdmitsIsRefused) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    std::map<int, bool> admittedNumbers;
    for (const SystemCall& call : kSystemCalls) {
      if (Admits(program, call)) admittedNumbers[call.number(program.width)] = true;
    }
    // A writable volume's calls on a read-only one, and calls of no row at all.
    for (const SystemCall& call : kSystemCalls) {
      const int number = call.number(program.width);
      if (number != kNone && !admittedNumbers.contains(number)) {
        EXPECT_EQ(Interpret(program, Call(program, number)), SECCOMP_RET_TRAP) << call.name;
      }
    }
    for (const auto& call : host::isolation::kRefusedCalls) {
      const int number = program.width == Width::I386 ? call.i386 : call.x8664;
      if (number == kNone) continue;
      EXPECT_FALSE(admittedNumbers.contains(number)) << call.name << " is both refused and admitted";
      EXPECT_EQ(Interpret(program, Call(program, number)), SECCOMP_RET_TRAP) << call.name;
    }
    // The x32 ABI's calls come with the x86_64 architecture and bit 30 of the number set.
    const int write = program.width == Width::I386 ? 4 : 1;
    seccomp_data x32 = Call(program, write | 0x40000000);
    x32.args[0] = 1;
    EXPECT_EQ(Interpret(program, x32), SECCOMP_RET_TRAP);
    // A call the other width would admit, made as that width, ends the process.
    seccomp_data other = Call(program, write);
    other.args[0] = 1;
    EXPECT_EQ(Interpret(program, other), SECCOMP_RET_ALLOW);
    other.arch = host::isolation::auditArch(program.width == Width::I386 ? Width::X8664 : Width::I386);
    EXPECT_EQ(Interpret(program, other), SECCOMP_RET_KILL_PROCESS);
  }
}

// The ready worker's program admits its own steps as their rows say, and
// refuses them with arguments those refuse; a line worker's own refuses them
// whatever the arguments, and passes what the ready worker's has checked.
// The ready worker's leaves the process's own id to the line worker's.
TEST(SystemCallFilter, TheReadyWorkersOwnCallsPassItsProgramAloneAndOnlyThere) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    for (const SystemCall& call : kSystemCalls) {
      if (call.stage != host::isolation::Stage::Ready || call.number(program.width) == kNone) continue;
      SCOPED_TRACE(call.name);
      const seccomp_data admitted = AdmittedCall(program, call);
      EXPECT_EQ(Interpret(program.ready, admitted), SECCOMP_RET_ALLOW);
      EXPECT_EQ(Interpret(program.line, admitted), SECCOMP_RET_TRAP);
      EXPECT_EQ(Interpret(program, admitted), SECCOMP_RET_TRAP);
      for (const Condition& condition : call.when) {
        if (condition.check == Check::Any) continue;
        for (const std::uint64_t value : Refused(condition)) {
          seccomp_data refused = admitted;
          refused.args[condition.argument] = value;
          EXPECT_EQ(Interpret(program.ready, refused), SECCOMP_RET_TRAP) << "argument " << int(condition.argument);
        }
      }
    }
    for (const SystemCall& call : kSystemCalls) {
      if (!Admits(program, call)) continue;
      SCOPED_TRACE(call.name);
      seccomp_data admitted = AdmittedCall(program, call);
      EXPECT_EQ(Interpret(program.line, admitted), SECCOMP_RET_ALLOW);
      for (const Condition& condition : call.when) {
        if (!host::isolation::filter::checksOwnProcess(condition)) continue;
        // Another process's id: the ready worker's program passes it, the line worker's does not.
        admitted.args[condition.argument] = kPid + 1;
        EXPECT_EQ(Interpret(program.ready, admitted), SECCOMP_RET_ALLOW);
        EXPECT_EQ(Interpret(program.line, admitted), SECCOMP_RET_TRAP);
      }
    }
  }
}

// `#define __NR_name number` lines of a kernel header of system call numbers.
std::map<std::string, int> Numbers(const char* header) {
  std::ifstream file(header);
  EXPECT_TRUE(file) << header;
  std::map<std::string, int> numbers;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string define, name;
    int number = 0;
    if (words >> define >> name >> number && define == "#define" && name.starts_with("__NR_")) {
      numbers[name.substr(5)] = number;
    }
  }
  return numbers;
}

TEST(SystemCallFilter, EveryRowHasTheKernelsNumbers) {
  const auto i386 = Numbers(LINUX_UNISTD_32_HEADER);
  const auto x8664 = Numbers(LINUX_UNISTD_64_HEADER);
  ASSERT_GT(i386.size(), 300u);
  ASSERT_GT(x8664.size(), 300u);
  const auto expect = [](const std::map<std::string, int>& numbers, std::string_view name, int number) {
    if (number == kNone) return;
    const auto found = numbers.find(std::string(name));
    ASSERT_NE(found, numbers.end()) << name;
    EXPECT_EQ(found->second, number) << name;
  };
  for (const SystemCall& call : kSystemCalls) {
    SCOPED_TRACE(call.name);
    EXPECT_FALSE(call.why.empty());
    EXPECT_FALSE(call.i386 == kNone && call.x8664 == kNone);
    expect(i386, call.name, call.i386);
    expect(x8664, call.name, call.x8664);
  }
  for (const auto& call : host::isolation::kRefusedCalls) {
    SCOPED_TRACE(call.name);
    expect(i386, call.name, call.i386);
    expect(x8664, call.name, call.x8664);
  }
}

}  // namespace
