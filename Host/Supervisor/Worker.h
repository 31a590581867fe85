// Runs one job in a fresh worker process and watches it from outside: the
// job goes in over one pipe, the report comes back over another, and a worker
// still running at its hard limit is killed. Nothing the worker does can
// reach this process but the bytes it writes to those pipes and its page.
#ifndef HOST_SUPERVISOR_WORKER_H_
#define HOST_SUPERVISOR_WORKER_H_

#include "Supervisor/Message.h"
#include "Supervisor/WorkerChannels.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::supervisor {

struct WorkerLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;   // after the program name
  std::chrono::milliseconds hardLimit;  // from its start to SIGKILL
  int terminalKeys = -1;                // the terminal the keys are typed on, read by the supervisor
};

struct WorkerOutcome {
  std::optional<Report> report;  // none: the worker ended without a whole report
  // Without a report, what became of the worker: "was killed by SIGSEGV".
  std::string ending;
  bool hardTimer = false;  // killed at its hard limit
  int signal = 0;          // the signal that ended it, 0 when it exited
  std::string command;     // from its page
  std::string running;     // from its page: what was running as it ended
  bool outputClosed = false;  // its stdout or stderr could not be written: nobody reads them
  std::vector<std::string> notes;  // of the preface it wrote before any image instruction
};

class Worker {
 public:
  static std::expected<Worker, std::string> create(WorkerLaunch launch);
  Worker(Worker&& other) noexcept;
  Worker& operator=(Worker&&) = delete;
  ~Worker();

  // Starts a worker for `job` and waits until it ends or is killed. The
  // error is one line when no worker could be started.
  std::expected<WorkerOutcome, std::string> run(const Job& job);

 private:
  Worker(WorkerLaunch launch, int pageFd, SharedPage* page);

  WorkerLaunch launch_;
  int pageFd_;
  SharedPage* page_;
};

}  // namespace host::supervisor

#endif
