// The ready worker's side of kControlFd: it waits for the supervisor's
// request for each command line and forks the line worker that runs it.
#ifndef HOST_SUPERVISOR_WORKER_FORK_H_
#define HOST_SUPERVISOR_WORKER_FORK_H_

namespace host::supervisor {

enum class Forked {
  LineWorker,     // this process is a line worker: its job and report are at kJobFd and kReportFd
  SupervisorGone  // this process is the ready worker, and nobody will ask it again
};

// Serves requests until one makes a line worker, in which it returns; in the
// ready worker it returns only once the supervisor has gone. A line worker
// holds none of the ready worker's channels but the page, and is killed
// with the supervisor, whatever ends it.
Forked serveForks();

}  // namespace host::supervisor

#endif
