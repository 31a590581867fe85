// The supervisor's workers: one of each program the run's lines need, by the
// machine of the image each line starts, and the requests their line
// workers make for images of another width met inside a line (a script's
// line, a pipe's stage, an image's Execute). Such an image runs as an image
// job in a line worker of its width, under the hard limit of the line that
// asked, while the asking one waits; one that asks in turn is served the same
// way. Each nesting has a worker of its own, so that no two running line
// workers share a page.
#ifndef HOST_TOOL_WORKER_POOL_H_
#define HOST_TOOL_WORKER_POOL_H_

#include "Supervisor/ImageRequest.h"
#include "Supervisor/Worker.h"
#include "Tool/WorkerChoice.h"
#include "Volume/VolumeFiles.h"

#include <signal.h>

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace host::tool {

// What the pool says of a nested line worker's outcome, as the supervisor says it of a line's.
struct NestedLine {
  std::function<void(const std::vector<std::string>& notes)> notes;  // its preface's, each said once a run
  std::function<void(const std::string& command)> ended;             // after it, whatever became of it
  std::function<void(int exit)> endsRun;  // it ended the shell or the machine: the run ends after the line
};

class WorkerPool {
 public:
  WorkerPool(const volume::VolumeFiles& volume, std::vector<std::string> options, std::chrono::milliseconds hardLimit,
             int terminalKeys, volatile sig_atomic_t* interrupt, int screenFd, std::vector<int> diskFds,
             NestedLine nested);

  struct LineRun {
    supervisor::WorkerOutcome outcome;
    std::uint16_t machine;  // of the images its worker runs, whose width it names its statuses in
  };
  // Runs a line in the worker for its first image, found from the carried state the line starts from.
  std::expected<LineRun, std::string> runLine(const supervisor::Job& job);

 private:
  struct Program {
    std::deque<supervisor::Worker> byDepth;  // [0] for lines; [n] for the nth nesting of this program
    std::size_t busy = 0;
    std::uint16_t machine;
  };

  std::expected<Program*, std::string> program(const std::filesystem::path& path, std::uint16_t machine);
  std::expected<supervisor::WorkerOutcome, std::string> run(Program& program, const supervisor::Job& job,
                                                            std::optional<supervisor::Clock::time_point> deadline);
  // One request of a line worker of `asking`'s machine, which runs `job`: the answer's bytes, framed.
  std::vector<std::byte> serve(const Program& asking, const supervisor::FoundRequest& found, const supervisor::Job& job,
                               supervisor::Clock::time_point deadline);
  supervisor::ImageAnswer answer(const Program& asking, const supervisor::ImageRequest& request,
                                 const supervisor::Job& job, supervisor::Clock::time_point deadline);

  WorkerChoice choice_;
  std::vector<std::string> options_;
  std::chrono::milliseconds hardLimit_;
  int terminalKeys_;
  volatile sig_atomic_t* interrupt_;
  int screenFd_;
  std::vector<int> diskFds_;
  NestedLine nested_;
  std::size_t nesting_ = 0;
  std::map<std::filesystem::path, Program> programs_;
};

}  // namespace host::tool

#endif
