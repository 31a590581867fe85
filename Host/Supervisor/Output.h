// The supervisor's standard output and error as it writes them: never in a
// way that holds up the loop that watches a worker, so that a reader that
// stops reading (a pipe nobody empties, a terminal held with Ctrl-S) cannot
// keep an image past its time. A stream that can make a write wait, a pipe or
// a terminal, is written through a description of its own, opened afresh not
// to wait, which no other holder of the stream sees; a file, the null device
// or a socket is written through the descriptor itself.
//
// Text that waits for room waits while the reader takes some: a reader that
// takes nothing for kStalledOutput once the line's time is up counts as gone,
// as a closed pipe does. A terminal never does: the person at it holds it.
#ifndef HOST_SUPERVISOR_OUTPUT_H_
#define HOST_SUPERVISOR_OUTPUT_H_

#include <chrono>
#include <span>

namespace host::supervisor {

inline constexpr auto kStalledOutput = std::chrono::seconds(5);

// What descriptors 1 and 2 are written through; made at the first call.
struct OutputFds {
  int out;
  int err;
};
OutputFds outputFds();

// Whether a reader of `fd` that takes nothing may be waited for without end.
bool heldByPerson(int fd);

// Makes the C library's stdout and stderr write through outputFds(), each
// write waiting for room as long as the stream takes some within
// kStalledOutput; one that took nothing that long takes nothing more.
void boundStandardStreams();

}  // namespace host::supervisor

#endif
