// The system calls a confined worker may make once images run, for the one
// architecture this host is built for. Measured on a worker's run: the
// loader and the shell read the volume (openat, statx, getdents64, read,
// close), images and pool take memory (mmap2, mprotect, munmap, madvise, brk), the
// guard uses its timer and signals, the consoles write, an abort signals itself. Set-up such as
// sigaltstack and timer_create happens before the filter.
#ifndef HOST_ISOLATION_SYSTEM_CALLS_H_
#define HOST_ISOLATION_SYSTEM_CALLS_H_

#include <linux/audit.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>

namespace host::isolation {

#if !defined(__i386__)
#error "the system call allow-list is written for i386"
#endif

// The audit architecture every allowed call must come from; any other is killed.
inline constexpr std::uint32_t kSystemCallArch = AUDIT_ARCH_I386;

struct AllowedCall {
  int number;
  std::string_view name;
  enum class Check { Any, ArgumentIn, ArgumentHasNone } check = Check::Any;
  unsigned argument = 0;                   // which argument Check looks at
  std::array<std::uint32_t, 6> values{};   // ArgumentIn: the values allowed (unused ones repeat the first)
};

// Written only to the standard streams and the supervisor's report pipe (fd 4).
inline constexpr std::uint32_t kReportFdForFilter = 4;
// Stands for the worker's own process id, known when the filter is made.
inline constexpr std::uint32_t kOwnProcess = 0xFFFFFFFF;
// Opened only for reading: nothing is created or changed, whatever Landlock offers.
inline constexpr std::uint32_t kWritingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

using Check = AllowedCall::Check;
inline constexpr AllowedCall kAllowedCalls[] = {
    {SYS_read, "read"},
    {SYS_write, "write", Check::ArgumentIn, 0, {1, 2, kReportFdForFilter, 1, 1, 1}},
    {SYS_openat, "openat", Check::ArgumentHasNone, 2, {kWritingOpenFlags}},
    {SYS_close, "close"},
    {SYS_statx, "statx"},
    {SYS_fstat64, "fstat64"},
    {SYS_fstatat64, "fstatat64"},
    {SYS_getdents64, "getdents64"},
    {SYS_mmap2, "mmap2"},
    {SYS_mprotect, "mprotect"},
    {SYS_munmap, "munmap"},
    {SYS_madvise, "madvise"},
    {SYS_brk, "brk"},
    {SYS_timer_settime, "timer_settime"},
    {SYS_timer_settime64, "timer_settime64"},
    {SYS_clock_gettime, "clock_gettime"},
    {SYS_clock_gettime64, "clock_gettime64"},
    {SYS_rt_sigprocmask, "rt_sigprocmask"},
    {SYS_rt_sigreturn, "rt_sigreturn"},
    {SYS_sigreturn, "sigreturn"},
    // A host fault while no image runs goes back to the handler it had before.
    {SYS_rt_sigaction, "rt_sigaction", Check::ArgumentIn, 0, {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}},
    // Asked, never changed: the address sanitizer asks on every long jump.
    {SYS_sigaltstack, "sigaltstack", Check::ArgumentIn, 0, {0, 0, 0, 0, 0, 0}},
    // Asked by the C library for the main thread's stack, as the address sanitizer does on a fault.
    {SYS_ugetrlimit, "ugetrlimit"},
    {SYS_sched_getaffinity, "sched_getaffinity"},
    // The C library asks once whether standard output is a terminal.
    {SYS_ioctl, "ioctl", Check::ArgumentIn, 1, {TCGETS, TCGETS, TCGETS, TCGETS, TCGETS, TCGETS}},
    // A host that finds its heap corrupt says so and aborts: that ends the worker, as it must.
    {SYS_writev, "writev", Check::ArgumentIn, 0, {2, 2, 2, 2, 2, 2}},
    {SYS_getpid, "getpid"},
    {SYS_gettid, "gettid"},
    {SYS_tgkill, "tgkill", Check::ArgumentIn, 0, {kOwnProcess, kOwnProcess, kOwnProcess, kOwnProcess, kOwnProcess, kOwnProcess}},
    {SYS_futex, "futex"},
    {SYS_futex_time64, "futex_time64"},
    {SYS_exit_group, "exit_group"},
    {SYS_exit, "exit"},
};

// Calls an image is likely to try, named in reports; others go by number.
inline constexpr std::pair<int, std::string_view> kRefusedCallNames[] = {
    {SYS_open, "open"},         {SYS_creat, "creat"},         {SYS_execve, "execve"}, {SYS_execveat, "execveat"},
    {SYS_fork, "fork"},         {SYS_vfork, "vfork"},         {SYS_clone, "clone"},   {SYS_clone3, "clone3"},
    {SYS_socketcall, "socketcall"}, {SYS_socket, "socket"},   {SYS_connect, "connect"}, {SYS_bind, "bind"},
    {SYS_kill, "kill"},         {SYS_tkill, "tkill"},         {SYS_ptrace, "ptrace"}, {SYS_unlink, "unlink"},
    {SYS_mkdir, "mkdir"},       {SYS_timer_delete, "timer_delete"}, {SYS_setrlimit, "setrlimit"},
    {SYS_prlimit64, "prlimit64"}, {SYS_prctl, "prctl"},       {SYS_seccomp, "seccomp"}, {SYS_modify_ldt, "modify_ldt"},
};

inline std::string systemCallName(int number) {
  for (const auto& call : kAllowedCalls) {
    if (call.number == number) return std::string(call.name);
  }
  for (const auto& [known, name] : kRefusedCallNames) {
    if (known == number) return std::string(name);
  }
  return "number " + std::to_string(number);
}

}  // namespace host::isolation

#endif
