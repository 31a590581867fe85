// The descriptors between the supervisor and a worker, and the page they
// share. A worker of each width starts once as a ready worker, which holds
// kControlFd and kPageFd and never runs image code; for each command line the
// supervisor sends it the line's two pipe ends over kControlFd, and it forks a
// line worker that finds its report at kReportFd. The page carries the line
// worker's console text to the supervisor and the keys typed on the terminal
// to the line worker, and lets the supervisor name what was running when a
// line worker had to be killed or died without a report.
#ifndef HOST_SUPERVISOR_WORKER_CHANNELS_H_
#define HOST_SUPERVISOR_WORKER_CHANNELS_H_

#include "Support/KeyRing.h"
#include "Support/OutputRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace host::supervisor {

// A line worker's report, written once as its last act; its job, read to its
// end before it does anything else, comes at the lowest free number (the
// supervisor keeps kJobFd free for it when it starts a ready worker).
inline constexpr int kJobFd = 3;
inline constexpr int kReportFd = 4;
// The ready worker's: the page, which it maps (every line worker shares the
// mapping) and closes, and its channel.
inline constexpr int kPageFd = 5;
inline constexpr int kControlFd = 6;
// The shared screen (Support/SharedScreen.h), with --screenshot: mapped by the ready worker, and so by
// every line worker, and closed.
inline constexpr int kScreenFd = 7;
// The disk images (--disk), the supervisor's descriptors of them from here on, one each, in order: below
// kFirstVolumeFd, where image code can neither read, write, truncate nor allocate through them.
inline constexpr int kFirstDiskFd = 8;
inline constexpr std::size_t kMaxDisks = 8;

// Every descriptor the worker opens once it is confined is at or above this
// one: those below are the ones above, the volume folder's own and fillers,
// so that image code, which may name any number, reaches only the volume's
// files with the calls that read or change a file through its descriptor.
inline constexpr int kFirstVolumeFd = 16;
static_assert(kFirstDiskFd + kMaxDisks <= kFirstVolumeFd, "the disks' descriptors lie below the volume's");

// Over kControlFd, one datagram each way a line: the supervisor's carries the
// line's job and report ends as its descriptors, and the ready worker answers
// with the line worker's process id, or a negative errno when it could not
// fork. The line worker is the supervisor's child (CLONE_PARENT), so that the
// supervisor waits for it, and kills it, as it would one it had started.
inline constexpr char kForkRequest = 'F';
inline constexpr int kForkRequestFds = 2;  // the job's read end, the report's write end
using ForkAnswer = std::int32_t;

inline constexpr std::size_t kNameBytes = 256;

// Laid out alike by the workers of both widths and the 64-bit supervisor:
// every member is of a fixed width, and its offset fixed below.
struct SharedPage {
  // Written by a line worker only; read by the supervisor only once that worker is gone.
  char command[kNameBytes];  // the command as messages name it, NUL-terminated
  char running[kNameBytes];  // the innermost running program, "" between programs
  KeyRing keys;              // what is typed on the terminal, read by the supervisor once an image reads keys
  OutputRing output;         // the worker's stdout and stderr, taken by the supervisor as it runs
};
static_assert(offsetof(SharedPage, command) == 0 && offsetof(SharedPage, running) == 256 &&
              offsetof(SharedPage, keys) == 512 && offsetof(SharedPage, output) == 512 + 16 + 4096 &&
              sizeof(SharedPage) == 512 + 16 + 4096 + 8 + (1u << 20) && alignof(SharedPage) == 4);
static_assert(sizeof(ForkAnswer) == 4);

}  // namespace host::supervisor

#endif
