// The system calls a confined worker may make once images run: one row per
// call, with its number on each width (i386 and x86_64, as the kernel's
// syscall tables give them), the checks its arguments must pass and what in
// the worker needs it. FilterProgram.h makes the seccomp programs from these
// rows; a call no row admits stops the image with SIGSYS. Set-up such as
// sigaltstack happens before the filter. The ready worker installs the filter
// once, with the rows of its own steps besides (Stage::Ready), and each line
// worker it forks takes those back with a filter of its own of a few
// statements, so that image code runs under the line rows alone.
#ifndef HOST_ISOLATION_SYSTEM_CALLS_H_
#define HOST_ISOLATION_SYSTEM_CALLS_H_

#include "Supervisor/WorkerChannels.h"

#include <asm/prctl.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/time.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace host::isolation {

enum class Width : std::uint8_t { I386, X8664 };

#if defined(__i386__)
inline constexpr Width kHostWidth = Width::I386;
#elif defined(__x86_64__)
inline constexpr Width kHostWidth = Width::X8664;
#else
#error "the system call policy is written for i386 and x86_64"
#endif

// A width that has no such call, or does not admit it.
inline constexpr int kNone = -1;

enum class Check : std::uint8_t { Any, In, HasNone };

// What one argument of a call must be: one of `values` or, when `floor` is
// set, at least `floor` (In); none of the bits of values[0] (HasNone). On
// x86_64 the argument's upper half must be zero besides (FilterProgram.h).
struct Condition {
  Check check = Check::Any;
  std::uint8_t argument = 0;
  std::uint8_t count = 0;
  std::array<std::uint32_t, 6> values{};
  std::uint32_t floor = 0;  // 0: none
};

// Stands for the line worker's own process id, known when its own filter is
// installed; the ready worker's filter leaves such a check to that one.
inline constexpr std::uint32_t kOwnProcess = 0xFFFFFFFF;

constexpr Condition argIn(unsigned argument, std::initializer_list<std::uint32_t> values) {
  Condition condition{Check::In, static_cast<std::uint8_t>(argument)};
  if (values.size() > condition.values.size()) throw "argIn takes at most six values";
  for (const std::uint32_t value : values) condition.values[condition.count++] = value;
  return condition;
}

constexpr Condition argHasNone(unsigned argument, std::uint32_t bits) {
  return {Check::HasNone, static_cast<std::uint8_t>(argument), 1, {bits}};
}

// A descriptor the worker opened inside the volume: never a standard stream,
// the report pipe, the volume folder's own descriptor or a filler below
// kFirstVolumeFd (Descriptors.h), or else one of `also`.
constexpr Condition volumeFd(unsigned argument, std::initializer_list<std::uint32_t> also = {}) {
  Condition condition = argIn(argument, also);
  condition.floor = supervisor::kFirstVolumeFd;
  return condition;
}

// Which volumes a row admits its call for.
enum class Volumes : std::uint8_t { Any, ReadOnly, Writable };

// Whose filter admits a row: every line worker's, where image code runs, or
// the ready worker's alone, for its own steps and a line worker's first ones.
enum class Stage : std::uint8_t { Line, Ready };

struct SystemCall {
  std::string_view name;
  int i386;
  int x8664;
  std::string_view why;             // what in the worker makes the call
  std::array<Condition, 2> when{};  // both must hold
  Volumes volumes = Volumes::Any;
  Stage stage = Stage::Line;

  constexpr int number(Width width) const { return width == Width::I386 ? i386 : x8664; }
};

// Opened only for reading: nothing is created or changed, whatever Landlock
// offers. Never O_PATH: Landlock does not govern an open of that kind, and
// fstat on it would tell of any file.
inline constexpr std::uint32_t kWritingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

using supervisor::kReportFd;

// In the order a worker makes them most, for the filter is read from the top.
// clang-format off
inline constexpr SystemCall kSystemCalls[] = {
    {"write", 4, 1, "the consoles (stdout, stderr) and the report as the worker's last act", {argIn(0, {1, 2, kReportFd})}},
    {"pread64", 180, 17, "File::read and the loader's whole-file read", {volumeFd(0)}},
    {"read", 3, 0, "what the C library or the address sanitizer reads of a file", {volumeFd(0)}},
    {"clock_gettime", 265, 228, "GetTime, the timeout's checks, WaitForEvent"},
    {"clock_gettime64", 403, kNone, "as clock_gettime, by the C library of a 32-bit host"},
    {"setitimer", 104, 38, "the guard arms the image's time at each start and disarms it: the real interval timer, "
     "which a forked line worker has without making one", {argIn(0, {ITIMER_REAL})}},
    {"rt_sigprocmask", 175, 14, "the guard unblocks its signals as an image starts and around its long jumps"},
    {"rt_sigreturn", 173, 15, "the end of each of the guard's signal handlers"},
    {"sigreturn", 119, kNone, "as rt_sigreturn, for a handler without SA_SIGINFO"},
    {"openat", 295, 257, "VolumeFiles::open and the lookup, only for reading on a read-only volume",
     {argHasNone(2, kWritingOpenFlags | O_PATH)}, Volumes::ReadOnly},
    {"openat", 295, 257, "VolumeFiles::open and the lookup; Landlock keeps what it opens inside the volume",
     {argHasNone(2, O_PATH)}, Volumes::Writable},
    {"close", 6, 3, "every descriptor the volume's files and listings open"},
    {"statx", 383, 332, "File::details and the listing's details; the worker sees only the volume's tree"},
    {"fstat64", 197, kNone, "VolumeFiles::open checks that what it opened is what it looked at"},
    {"fstat", kNone, 5, "VolumeFiles::open checks that what it opened is what it looked at"},
    {"fstatat64", 300, kNone, "the lookup's findName and type of each step"},
    {"newfstatat", kNone, 262, "the lookup's findName and type of each step"},
    {"readlinkat", 305, 267, "the lookup follows links that stay inside the volume"},
    {"getdents64", 220, 217, "listings: a directory's entries and names told apart by case"},
    {"fcntl64", 221, kNone, "fdopendir asks a listing's mode and marks it close-on-exec",
     {argIn(1, {F_GETFL, F_SETFD}), volumeFd(0)}},
    {"fcntl", kNone, 72, "fdopendir asks a listing's mode and marks it close-on-exec",
     {argIn(1, {F_GETFL, F_SETFD}), volumeFd(0)}},
    {"_llseek", 140, kNone, "the C library's directory streams rewind", {volumeFd(0)}},
    {"lseek", kNone, 8, "the C library's directory streams rewind", {volumeFd(0)}},
    {"fstatfs64", 269, kNone, "the volume's space, for EFI_FILE_SYSTEM_INFO"},
    {"fstatfs", kNone, 138, "the volume's space, for EFI_FILE_SYSTEM_INFO"},
    {"mmap2", 192, kNone, "images, the pool, AllocatePages and the C library's heap"},
    {"mmap", kNone, 9, "images, the pool, AllocatePages and the C library's heap"},
    {"mprotect", 125, 10, "the loader sets each section's protection"},
    {"munmap", 91, 11, "FreePages, UnloadImage and the C library's heap"},
    {"msync", 144, 26, "FlushBlocks writes a --disk's changed blocks back to its file"},
    {"madvise", 219, 28, "the C library's heap gives back what it freed"},
    {"brk", 45, 12, "the C library's heap"},
    {"clock_nanosleep", 267, 230, "Stall and WaitForEvent sleep until a timer falls due"},
    {"clock_nanosleep_time64", 407, kNone, "as clock_nanosleep, by the C library of a 32-bit host"},
    {"clock_getres", 266, 229, "GetTime's capabilities: the clock's resolution"},
    {"clock_getres_time64", 406, kNone, "as clock_getres, by the C library of a 32-bit host"},
    {"rt_sigaction", 174, 13, "a host fault while no image runs goes back to the handler it had before",
     {argIn(0, {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS})}},
    {"sigaltstack", 186, 131, "asked, never changed: the address sanitizer asks on every long jump", {argIn(0, {0})}},
    {"ugetrlimit", 191, kNone, "the C library asks the main thread's stack, as the address sanitizer does on a fault"},
    {"prlimit64", kNone, 302, "the C library asks the main thread's stack; asked, never set", {argIn(2, {0})}},
    {"arch_prctl", kNone, 158, "the guard asks what image code left as the thread pointer and puts back the host's",
     {argIn(0, {ARCH_SET_FS, ARCH_GET_FS})}},
    {"sched_getaffinity", 242, 204, "the C library asks how many processors there are"},
    {"ioctl", 54, 16, "the C library asks once whether standard output is a terminal", {argIn(1, {TCGETS})}},
    {"writev", 146, 20, "a host that finds its heap corrupt says so on stderr and aborts", {argIn(0, {2})}},
    {"getpid", 20, 39, "abort signals its own process"},
    {"gettid", 224, 186, "abort signals its own thread"},
    {"tgkill", 270, 234, "abort signals its own process, never another", {argIn(0, {kOwnProcess})}},
    {"futex", 240, 202, "the C library's locks, once"},
    {"futex_time64", 422, kNone, "as futex, by the C library of a 32-bit host"},
    {"exit_group", 252, 231, "the worker ends after its report"},
    {"exit", 1, 60, "the worker ends after its report"},
    // What a writable volume admits besides: the file protocol's changes.
    // Landlock governs none of them on a descriptor, and no mode or time.
    {"pwrite64", 181, 18, "File::write", {volumeFd(0)}, Volumes::Writable},
    {"ftruncate64", 194, kNone, "SetInfo's size", {volumeFd(0)}, Volumes::Writable},
    {"ftruncate", kNone, 77, "SetInfo's size", {volumeFd(0)}, Volumes::Writable},
    {"fsync", 118, 74, "Flush", {volumeFd(0)}, Volumes::Writable},
    // futimens: a descriptor and no path, which could name any file.
    {"utimensat", 320, 280, "SetInfo's times", {argIn(1, {0}), volumeFd(0)}, Volumes::Writable},
    {"utimensat_time64", 412, kNone, "SetInfo's times, by the C library of a 32-bit host",
     {argIn(1, {0}), volumeFd(0)}, Volumes::Writable},
    {"fchmod", 94, 91, "SetInfo's read-only attribute, never of the volume folder itself", {volumeFd(0)},
     Volumes::Writable},
    // Landlock keeps these inside the volume.
    {"mkdirat", 296, 258, "Open with EFI_FILE_DIRECTORY creates a directory", {}, Volumes::Writable},
    {"renameat", 302, 264, "SetInfo's name", {}, Volumes::Writable},
    {"renameat2", 353, 316, "SetInfo's name, as the C library's renameat makes it", {}, Volumes::Writable},
    {"unlinkat", 301, 263, "Delete", {}, Volumes::Writable},
    // The ready worker's steps, and a line worker's before its own filter, which refuses them all.
    {"recvmsg", 372, 47, "the ready worker takes each line's request and its pipe ends on its channel",
     {argIn(0, {supervisor::kControlFd})}, Volumes::Any, Stage::Ready},
    {"sendmsg", 370, 46, "the ready worker answers with the line worker's process id",
     {argIn(0, {supervisor::kControlFd})}, Volumes::Any, Stage::Ready},
    {"clone", 120, 56, "the ready worker forks each line worker as the supervisor's child",
     {argIn(0, {CLONE_PARENT | SIGCHLD})}, Volumes::Any, Stage::Ready},
    {"prctl", 172, 157, "a ready worker and each line worker are killed with the supervisor",
     {argIn(0, {PR_SET_PDEATHSIG}), argIn(1, {SIGKILL})}, Volumes::Any, Stage::Ready},
    {"getppid", 64, 110, "a line worker checks that the supervisor, its parent, is still there", {}, Volumes::Any,
     Stage::Ready},
    {"dup3", 330, 292, "a line worker places its report pipe, and a filler where the channel was",
     {argIn(1, {kReportFd, supervisor::kControlFd}), argIn(2, {O_CLOEXEC})}, Volumes::Any, Stage::Ready},
    {"seccomp", 354, 317, "a line worker adds its own filter", {argIn(0, {SECCOMP_SET_MODE_FILTER}), argIn(1, {0})},
     Volumes::Any, Stage::Ready},
};
// clang-format on

// Calls an image is likely to try, named in reports; others go by number.
struct RefusedCall {
  std::string_view name;
  int i386;
  int x8664;
};
inline constexpr RefusedCall kRefusedCalls[] = {
    {"open", 5, 2},
    {"creat", 8, 85},
    {"execve", 11, 59},
    {"execveat", 358, 322},
    {"fork", 2, 57},
    {"vfork", 190, 58},
    {"clone", 120, 56},
    {"clone3", 435, 435},
    {"socket", 359, 41},
    {"connect", 362, 42},
    {"bind", 361, 49},
    {"kill", 37, 62},
    {"tkill", 238, 200},
    {"ptrace", 26, 101},
    {"unlink", 10, 87},
    {"mkdir", 39, 83},
    {"timer_delete", 263, 226},
    {"setrlimit", 75, 160},
    {"prctl", 172, 157},
    {"seccomp", 354, 317},
    {"modify_ldt", 123, 154},
    {"socketcall", 102, kNone},
    {"prlimit64", 340, kNone},
    {"fchown", 95, 93},
    {"fchown32", 207, kNone},
    {"fallocate", 324, 285},
    {"faccessat", 307, 269},
    {"faccessat2", 439, 439},
    {"chroot", 61, 161},
    {"unshare", 310, 272},
    {"dup2", 63, 33},
    {"dup3", 330, 292},
    {"timer_settime", 260, 223},
    {"timer_settime64", 409, kNone},
    {"getppid", 64, 110},
};

inline std::string systemCallName(int number, Width width = kHostWidth) {
  for (const SystemCall& call : kSystemCalls) {
    if (call.number(width) == number) return std::string(call.name);
  }
  for (const RefusedCall& call : kRefusedCalls) {
    if ((width == Width::I386 ? call.i386 : call.x8664) == number) return std::string(call.name);
  }
  return "number " + std::to_string(number);
}

}  // namespace host::isolation

#endif
