// The system calls a confined worker may make once images run, for the one
// architecture this host is built for. Measured on a worker's run: the
// loader, the shell and the file protocol read the volume (openat, statx,
// getdents64, read, pread64, close), images, pool and pages take memory (mmap2 or mmap, mprotect, munmap,
// madvise, brk), the guard uses its timer and signals, Stall and waits sleep, the consoles write, an abort
// signals itself. Set-up such as sigaltstack and timer_create happens before the filter. Where i386 and
// x86_64 name a call apart, or only one has it, the entry is the host's own.
#ifndef HOST_ISOLATION_SYSTEM_CALLS_H_
#define HOST_ISOLATION_SYSTEM_CALLS_H_

#include <linux/audit.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>

namespace host::isolation {

// The audit architecture every allowed call must come from; any other (on
// X64 the i386 calls of int 0x80) is killed.
#if defined(__i386__)
inline constexpr std::uint32_t kSystemCallArch = AUDIT_ARCH_I386;
#elif defined(__x86_64__)
inline constexpr std::uint32_t kSystemCallArch = AUDIT_ARCH_X86_64;
#else
#error "the system call allow-list is written for i386 and x86_64"
#endif

enum class Check { Any, ArgumentIn, ArgumentNotIn, ArgumentHasNone };

// What one argument of a call must be for the call to pass.
struct Condition {
  Check check = Check::Any;
  unsigned argument = 0;                  // which argument it looks at
  std::array<std::uint32_t, 6> values{};  // ArgumentIn, ArgumentNotIn: the values (unused ones repeat the first);
                                          // on X64 ArgumentIn wants the upper half of the argument zero
};

struct AllowedCall {
  int number;
  std::string_view name;
  Condition when{};  // both must hold
  Condition andWhen{};
};

// Written only to the standard streams and the supervisor's report pipe (fd 4).
inline constexpr std::uint32_t kReportFdForFilter = 4;
// The descriptors the worker was started with and keeps: standard input (the
// null device), output and error, which may be files of the user's beyond the
// volume, and the report pipe. A file of the volume is never one of them.
inline constexpr std::array<std::uint32_t, 6> kWorkerOwnFds{0, 1, 2, kReportFdForFilter, 0, 0};
// Stands for the worker's own process id, known when the filter is made.
inline constexpr std::uint32_t kOwnProcess = 0xFFFFFFFF;
// Opened only for reading: nothing is created or changed, whatever Landlock offers.
inline constexpr std::uint32_t kWritingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

inline constexpr AllowedCall kAllowedCalls[] = {
    {SYS_read, "read"},
    {SYS_write, "write", {Check::ArgumentIn, 0, {1, 2, kReportFdForFilter, 1, 1, 1}}},
    {SYS_openat, "openat", {Check::ArgumentHasNone, 2, {kWritingOpenFlags}}},
    {SYS_close, "close"},
    {SYS_statx, "statx"},
#if defined(__i386__)
    {SYS_fstat64, "fstat64"},
    {SYS_fstatat64, "fstatat64"},
#else
    {SYS_fstat, "fstat"},
    {SYS_newfstatat, "newfstatat"},
#endif
    {SYS_getdents64, "getdents64"},
    // The volume's files: read where a file handle stands, links followed inside
    // the folder, directories listed from a descriptor, the space it has.
    {SYS_pread64, "pread64"},
    {SYS_readlinkat, "readlinkat"},
    // A copy of a standard stream would pass the checks on descriptors below.
#if defined(__i386__)
    {SYS_fcntl64, "fcntl64",
     {Check::ArgumentIn, 1, {F_DUPFD_CLOEXEC, F_GETFL, F_SETFD, F_DUPFD_CLOEXEC, F_DUPFD_CLOEXEC, F_DUPFD_CLOEXEC}},
     {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
    {SYS__llseek, "_llseek"},
    {SYS_fstatfs64, "fstatfs64"},
    {SYS_mmap2, "mmap2"},
#else
    {SYS_fcntl, "fcntl",
     {Check::ArgumentIn, 1, {F_DUPFD_CLOEXEC, F_GETFL, F_SETFD, F_DUPFD_CLOEXEC, F_DUPFD_CLOEXEC, F_DUPFD_CLOEXEC}},
     {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
    {SYS_lseek, "lseek"},
    {SYS_fstatfs, "fstatfs"},
    {SYS_mmap, "mmap"},
#endif
    {SYS_mprotect, "mprotect"},
    {SYS_munmap, "munmap"},
    {SYS_madvise, "madvise"},
    {SYS_brk, "brk"},
    {SYS_timer_settime, "timer_settime"},
#if defined(__i386__)
    {SYS_timer_settime64, "timer_settime64"},
#endif
    {SYS_clock_gettime, "clock_gettime"},
#if defined(__i386__)
    {SYS_clock_gettime64, "clock_gettime64"},
#endif
    // Stall and WaitForEvent sleep until a timer falls due.
    {SYS_clock_nanosleep, "clock_nanosleep"},
#if defined(__i386__)
    {SYS_clock_nanosleep_time64, "clock_nanosleep_time64"},
#endif
    // GetTime's capabilities: the clock's resolution.
    {SYS_clock_getres, "clock_getres"},
#if defined(__i386__)
    {SYS_clock_getres_time64, "clock_getres_time64"},
#endif
    {SYS_rt_sigprocmask, "rt_sigprocmask"},
    {SYS_rt_sigreturn, "rt_sigreturn"},
#if defined(__i386__)
    {SYS_sigreturn, "sigreturn"},
#endif
    // A host fault while no image runs goes back to the handler it had before.
    {SYS_rt_sigaction, "rt_sigaction", {Check::ArgumentIn, 0, {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}}},
    // Asked, never changed: the address sanitizer asks on every long jump.
    {SYS_sigaltstack, "sigaltstack", {Check::ArgumentIn, 0, {0, 0, 0, 0, 0, 0}}},
    // Asked by the C library for the main thread's stack, as the address sanitizer does on a fault.
#if defined(__i386__)
    {SYS_ugetrlimit, "ugetrlimit"},
#else
    {SYS_prlimit64, "prlimit64", {Check::ArgumentIn, 2, {0, 0, 0, 0, 0, 0}}},  // asked, never set
    // The guard asks what image code left as the thread pointer and puts back the host's.
    {SYS_arch_prctl, "arch_prctl",
     {Check::ArgumentIn, 0, {ARCH_SET_FS, ARCH_GET_FS, ARCH_SET_FS, ARCH_SET_FS, ARCH_SET_FS, ARCH_SET_FS}}},
#endif
    {SYS_sched_getaffinity, "sched_getaffinity"},
    // The C library asks once whether standard output is a terminal.
    {SYS_ioctl, "ioctl", {Check::ArgumentIn, 1, {TCGETS, TCGETS, TCGETS, TCGETS, TCGETS, TCGETS}}},
    // A host that finds its heap corrupt says so and aborts: that ends the worker, as it must.
    {SYS_writev, "writev", {Check::ArgumentIn, 0, {2, 2, 2, 2, 2, 2}}},
    {SYS_getpid, "getpid"},
    {SYS_gettid, "gettid"},
    {SYS_tgkill, "tgkill",
     {Check::ArgumentIn, 0, {kOwnProcess, kOwnProcess, kOwnProcess, kOwnProcess, kOwnProcess, kOwnProcess}}},
    {SYS_futex, "futex"},
#if defined(__i386__)
    {SYS_futex_time64, "futex_time64"},
#endif
    {SYS_exit_group, "exit_group"},
    {SYS_exit, "exit"},
};

// What a writable volume admits besides: the file protocol's changes
// (contents, sizes, times, the read-only attribute, new directories, renames,
// removals) and opens for writing, which Landlock keeps inside the volume.
inline constexpr AllowedCall kVolumeChangingCalls[] = {
    {SYS_openat, "openat"},
    // On the volume's files only: Landlock does not govern a mode or a time,
    // nor a change through a descriptor opened before it.
    {SYS_pwrite64, "pwrite64", {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
#if defined(__i386__)
    {SYS_ftruncate64, "ftruncate64", {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
#else
    {SYS_ftruncate, "ftruncate", {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
#endif
    {SYS_fsync, "fsync"},
    // futimens: a descriptor and no path, which could name any file.
    {SYS_utimensat, "utimensat", {Check::ArgumentIn, 1, {0, 0, 0, 0, 0, 0}}, {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
#if defined(__i386__)
    {SYS_utimensat_time64, "utimensat_time64", {Check::ArgumentIn, 1, {0, 0, 0, 0, 0, 0}},
     {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
#endif
    {SYS_fchmod, "fchmod", {Check::ArgumentNotIn, 0, kWorkerOwnFds}},
    {SYS_mkdirat, "mkdirat"},
    {SYS_renameat, "renameat"},
    {SYS_renameat2, "renameat2"},
    {SYS_unlinkat, "unlinkat"},
};

// Calls an image is likely to try, named in reports; others go by number.
inline constexpr std::pair<int, std::string_view> kRefusedCallNames[] = {
    {SYS_open, "open"},         {SYS_creat, "creat"},         {SYS_execve, "execve"}, {SYS_execveat, "execveat"},
    {SYS_fork, "fork"},         {SYS_vfork, "vfork"},         {SYS_clone, "clone"},   {SYS_clone3, "clone3"},
    {SYS_socket, "socket"},     {SYS_connect, "connect"},     {SYS_bind, "bind"},
    {SYS_kill, "kill"},         {SYS_tkill, "tkill"},         {SYS_ptrace, "ptrace"}, {SYS_unlink, "unlink"},
    {SYS_mkdir, "mkdir"},       {SYS_timer_delete, "timer_delete"}, {SYS_setrlimit, "setrlimit"},
    {SYS_prctl, "prctl"},       {SYS_seccomp, "seccomp"},     {SYS_modify_ldt, "modify_ldt"},
#if defined(__i386__)
    {SYS_socketcall, "socketcall"}, {SYS_prlimit64, "prlimit64"},
#endif
};

inline std::string systemCallName(int number) {
  for (const auto& call : kAllowedCalls) {
    if (call.number == number) return std::string(call.name);
  }
  for (const auto& call : kVolumeChangingCalls) {
    if (call.number == number) return std::string(call.name);
  }
  for (const auto& [known, name] : kRefusedCallNames) {
    if (known == number) return std::string(name);
  }
  return "number " + std::to_string(number);
}

}  // namespace host::isolation

#endif
