// The descriptors a worker finds open when it starts, and the page it shares
// with the supervisor. The page carries the worker's console text to the
// supervisor and the keys typed on the terminal to the worker, and lets the
// supervisor name what was running when a worker had to be killed or died
// without a report.
#ifndef HOST_SUPERVISOR_WORKER_CHANNELS_H_
#define HOST_SUPERVISOR_WORKER_CHANNELS_H_

#include "Support/KeyRing.h"
#include "Support/OutputRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace host::supervisor {

inline constexpr int kJobFd = 3;     // the job, read to its end before the worker does anything else
inline constexpr int kReportFd = 4;  // the report, written once as the worker's last act
inline constexpr int kPageFd = 5;    // a SharedPage, mapped by the worker and closed

// Every descriptor the worker opens once it is confined is at or above this
// one: those below are the ones above, the volume folder's own and fillers,
// so that image code, which may name any number, reaches only the volume's
// files with the calls that read or change a file through its descriptor.
inline constexpr int kFirstVolumeFd = 16;

inline constexpr std::size_t kNameBytes = 256;

// Laid out alike by the workers of both widths and the supervisor.
struct SharedPage {
  // Written by the worker only; read by the supervisor only once the worker is gone.
  char command[kNameBytes];  // the command as messages name it, NUL-terminated
  char running[kNameBytes];  // the innermost running program, "" between programs
  KeyRing keys;       // what is typed on the terminal, read by the supervisor once an image reads keys
  OutputRing output;  // the worker's stdout and stderr, taken by the supervisor as it runs
};
static_assert(offsetof(SharedPage, output) == 2 * kNameBytes + sizeof(KeyRing) &&
              sizeof(SharedPage) == 2 * kNameBytes + sizeof(KeyRing) + 8 + OutputRing::kBytes);

}  // namespace host::supervisor

#endif
