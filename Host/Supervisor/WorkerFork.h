// The ready worker's side of kControlFd: it waits for the supervisor's
// request for each command line and forks the line worker that runs it.
#ifndef HOST_SUPERVISOR_WORKER_FORK_H_
#define HOST_SUPERVISOR_WORKER_FORK_H_

#include <optional>

namespace host::supervisor {

// Serves requests until one makes a line worker, in which it returns the
// descriptor its job is read from (its report is at kReportFd); in the ready
// worker it returns none, once the supervisor has gone. A line worker holds
// none of the ready worker's channels, and is killed with the supervisor,
// whatever ends it. Every call it makes passes the ready worker's filter.
std::optional<int> serveForks();

}  // namespace host::supervisor

#endif
