/*
 * Runs each command line in a worker of the width its first image needs, and serves the requests
 * that worker makes for images of the other width. A line picks its program, takes that program's
 * first idle worker and runs the job there. A request comes back through a callback while the
 * asking worker still runs, is checked, and goes through the same steps one level deeper under the
 * deadline passed with it. The busy counts and the nesting count hold that recursion together, so
 * each must be raised before a run and lowered after it.
 */
#include "Tool/WorkerPool.h"

#include "Support/Describe.h"
#include "Support/TerminalText.h"
#include "Tool/CarriedState.h"

#include <cstdio>
#include <cstdint>

namespace host::tool {
namespace {

using supervisor::Clock;

// Far more than any real chain of images of alternating widths; a bound on the processes one line holds.
constexpr std::size_t kMaxNesting = 8;

// EFI_LOAD_ERROR as a 32-bit status code, the error bit at bit 31.
constexpr std::uint32_t kLoadError = 0x80000001;

}  // namespace

WorkerPool::WorkerPool(const volume::VolumeFiles& volume, std::vector<std::string> options,
                       std::chrono::milliseconds hardLimit, int terminalKeys, volatile sig_atomic_t* interrupt,
                       int screenFd, std::vector<int> diskFds, NestedLine nested)
    : choice_(volume),
      options_(std::move(options)),
      hardLimit_(hardLimit),
      terminalKeys_(terminalKeys),
      interrupt_(interrupt),
      screenFd_(screenFd),
      diskFds_(std::move(diskFds)),
      nested_(std::move(nested)) {}

std::expected<WorkerPool::Program*, std::string> WorkerPool::program(const std::filesystem::path& path,
                                                                     std::uint16_t machine) {
  auto found = programs_.find(path);
  // If creating a worker fails below, the entry stays with an empty deque, and a later call tries
  // again since 0 equals 0.
  if (found == programs_.end()) found = programs_.emplace(path, Program{{}, 0, machine}).first;
  Program& program = found->second;
  // Workers below `busy` are running, those from it on are idle and reused. An X64 line that
  // starts an IA32 image that starts an X64 one finds size 1 and busy 1 here, so a second X64
  // worker is made. Growing the deque or the map leaves references to the running workers valid,
  // which run() relies on.
  if (program.byDepth.size() == program.busy) {
    auto worker =
        supervisor::Worker::create({path, options_, hardLimit_, terminalKeys_, interrupt_, screenFd_, diskFds_});
    if (!worker) return std::unexpected(worker.error());
    program.byDepth.push_back(std::move(*worker));
  }
  return &program;
}

std::expected<WorkerPool::LineRun, std::string> WorkerPool::runLine(const supervisor::Job& job) {
  const auto path = choice_.workerFor(job.commandLine, job.carry.shell);
  if (!path) return std::unexpected(path.error());
  // Taken from the program chosen, not from the image: workerFor may have fallen back to the
  // configuration's own worker.
  const std::uint16_t machine = workerMachine(*path);
  auto found = program(*path, machine);
  if (!found) return std::unexpected(found.error());
  auto outcome = run(**found, job, std::nullopt);
  if (!outcome) return std::unexpected(outcome.error());
  return LineRun{std::move(*outcome), machine};
}

// Needs a call to program() just before, which makes sure that an idle worker stands at index
// `busy`.
std::expected<supervisor::WorkerOutcome, std::string> WorkerPool::run(
    Program& program, const supervisor::Job& job, std::optional<supervisor::Clock::time_point> deadline) {
  supervisor::Worker& worker = program.byDepth[program.busy];
  // Raised before the worker runs, since a request served meanwhile may come back to this same
  // program and must get the next worker.
  ++program.busy;
  const supervisor::ImageRequests requests = [this, &program](const supervisor::FoundRequest& found,
                                                              const supervisor::Job& asking, Clock::time_point until) {
    return serve(program, found, asking, until);
  };
  auto outcome = worker.run(job, &requests, deadline);
  --program.busy;
  return outcome;
}

// A refusal is framed and sent like any other answer. The request is tested for having been read
// before its token is looked at.
std::vector<std::byte> WorkerPool::serve(const Program& asking, const supervisor::FoundRequest& found,
                                         const supervisor::Job& job, Clock::time_point deadline) {
  supervisor::ImageAnswer answer;
  if (!found.request) {
    answer.refusal = "its worker sent " + found.request.error();
  } else if (found.request->token != job.token) {
    answer.refusal = "its worker sent a request without its job's token, one that image code wrote";
  } else {
    answer = this->answer(asking, *found.request, job, deadline);
  }
  return supervisor::framed(supervisor::encode(answer));
}

supervisor::ImageAnswer WorkerPool::answer(const Program& asking, const supervisor::ImageRequest& request,
                                           const supervisor::Job& job, Clock::time_point deadline) {
  const std::string name = printable(request.job.commandLine.substr(0, supervisor::kNameBytes - 1));
  // Each says why, after the line that refuses the image in the worker that asked.
  const auto refuse = [](std::string why) { return supervisor::ImageAnswer{std::move(why), std::nullopt}; };
  if (request.machine == asking.machine) return refuse("it runs in the worker that asked, which must not ask");
  // A machine past 16 bits is none an image's headers name.
  std::expected<std::filesystem::path, std::string> path = std::unexpected("no worker runs that machine");
  // Tested before narrowing, or 0x1014C would be cut to 0x014C and pass for another machine.
  if (request.machine <= 0xFFFF) path = workerForMachine(static_cast<std::uint16_t>(request.machine));
  if (!path) return refuse("uefi-host has no worker of that width: " + path.error());
  // The line itself is not counted: the eighth nested image starts with the count at 7, and a
  // ninth is refused.
  if (nesting_ == kMaxNesting) {
    return refuse("not started: " + std::to_string(kMaxNesting) + " images of alternating widths are running already");
  }
  if (const auto carried = checkCarriedState(request.job.carry); !carried) {
    return refuse("the worker asked with " + carried.error());
  }
  auto found = program(*path, static_cast<std::uint16_t>(request.machine));
  // With a token of its own, the nested worker's requests are matched against this job and not the
  // asking one.
  if (!found) return refuse(found.error());
  // Only what the image job needs is taken from the worker's request; the rest is the asking line's.
  supervisor::Job nested{name,      request.job.carry, request.job.keysRead, supervisor::freshToken(),
                         job.where, request.job.image};
  ++nesting_;
  const auto outcome = run(**found, nested, deadline);
  --nesting_;
  if (!outcome) return refuse(outcome.error());
  nested_.notes(outcome->notes);
  nested_.ended(outcome->command.empty() ? name : outcome->command);
  if (outcome->report) {
    // A report whose state does not read falls through to the stopped case below.
    if (const auto carried = checkCarriedState(outcome->report->carry); carried) {
      supervisor::Report report = *outcome->report;
      // Its worker could not start it (and said why): a load error, with nothing of the caller's changed.
      if (report.exitCode == supervisor::kExitCannotRun) {
        // The worker's own endsRun is not acted on in this branch, so an image that never started
        // cannot end the run.
        report.commandStatus = kLoadError;
        report.carry = {};
        report.keysRead = request.job.keysRead;
      } else if (report.endsRun) {
        nested_.endsRun(report.exitStatus.value_or(report.exitCode));
      }
      return supervisor::ImageAnswer{"", std::move(report)};
    }
  }
  // Stopped: said here, as the shell says it of an image of its own width; the caller's shell gets EFI_ABORTED.
  const std::string who = outcome->running.empty() ? name : outcome->running;
  // The order decides: a worker the hard timer killed is reported so even if it was interrupted
  // too. A report still present here can only be one whose state failed the check above.
  const std::string what = outcome->hardTimer ? "still running at the line's hard limit and out of reach of its own "
                                                "timer, killed by the hard timer"
                           : outcome->interrupted ? "interrupted by Ctrl-C"
                           : outcome->report      ? "its worker process handed on a state that does not read"
                                                  : "its worker process " + outcome->ending;
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s stopped: %s\n", printable(who).c_str(), what.c_str());
  // No refusal and no report together mean that the image was started but stopped.
  return supervisor::ImageAnswer{"", std::nullopt};
}

}  // namespace host::tool
