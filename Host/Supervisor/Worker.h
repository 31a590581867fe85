// Runs each job in a fresh line worker and watches it from outside: the job
// goes in over one pipe, the report comes back over another, and a line
// worker still running at its hard limit is killed. Line workers are forked
// by the ready worker of their program, started once and replaced (with one
// line on stderr) when it is found dead or does not answer in time. Nothing a
// line worker does can reach this process but the bytes it writes to those
// pipes and its page.
#ifndef HOST_SUPERVISOR_WORKER_H_
#define HOST_SUPERVISOR_WORKER_H_

#include "Supervisor/Message.h"
#include "Supervisor/WorkerChannels.h"

#include <signal.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::supervisor {

struct WorkerLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;   // after the program name
  std::chrono::milliseconds hardLimit;  // from the request for a line worker to its SIGKILL
  int terminalKeys = -1;                // the terminal the keys are typed on, read by the supervisor
  // Set from a signal handler to stop the running line at once (Ctrl-C); cleared when acted on.
  volatile sig_atomic_t* interrupt = nullptr;
  int screenFd = -1;  // the shared screen, given as kScreenFd; -1: none
  std::vector<int> diskFds;  // the disk images, given from kFirstDiskFd on
};

struct WorkerOutcome {
  std::optional<Report> report;  // none: the worker ended without a whole report
  // Without a report, what became of the worker: "was killed by SIGSEGV".
  std::string ending;
  bool hardTimer = false;          // killed at its hard limit
  bool outputHeld = false;         // then, with its text waiting for a reader that took none
  bool interrupted = false;        // killed as `interrupt` asked
  int signal = 0;                  // the signal that ended it, 0 when it exited
  std::string command;             // from its page
  std::string running;             // from its page: what was running as it ended
  bool outputClosed = false;       // its stdout or stderr could not be written: nobody reads them
  bool outputStalled = false;      // of those, stdout held by a reader that took nothing for kStalledOutput
  std::vector<std::string> notes;  // of the preface it wrote before any image instruction
};

class Worker {
 public:
  static std::expected<Worker, std::string> create(WorkerLaunch launch);
  Worker(Worker&& other) noexcept;
  Worker& operator=(Worker&&) = delete;
  ~Worker();

  // Runs `job` in a line worker and waits until it ends or is killed. The
  // error is one line when no line worker could be started.
  std::expected<WorkerOutcome, std::string> run(const Job& job);

  class Ready;  // the supervisor's hold on the ready worker

 private:
  Worker(WorkerLaunch launch, int pageFd, SharedPage* page);
  struct Started;
  std::expected<Started, std::string> startLine(int jobFd, int reportFd);

  WorkerLaunch launch_;
  int pageFd_;
  SharedPage* page_;
  std::unique_ptr<Ready> ready_;  // none until the first line, and after one was found gone
};

}  // namespace host::supervisor

#endif
