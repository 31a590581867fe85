// uefi-host: the supervisor. It runs each command line in a fresh worker
// process that holds the firmware, the shell and the images, and turns what
// became of each worker into the run's messages and exit status.
#include "Pe/PeFormat.h"
#include "Shell/Shell.h"
#include "Shell/Volume.h"
#include "Supervisor/DiskFiles.h"
#include "Supervisor/Output.h"
#include "Supervisor/Screen.h"
#include "Supervisor/VolumeFolder.h"
#include "Supervisor/Terminal.h"
#include "Supervisor/Worker.h"
#include "Support/Describe.h"
#include "Support/TerminalText.h"
#include "Support/Utf.h"
#include "Tool/Arguments.h"
#include "Tool/CarriedState.h"
#include "Tool/CommandPath.h"
#include "Tool/Interactive.h"
#include "Tool/Manual.h"
#include "Tool/VariablesFile.h"
#include "Tool/WorkerChoice.h"
#include "Volume/VolumeFiles.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailedStatus = 1;
constexpr int kCannotRun = host::supervisor::kExitCannotRun;
// How a run ends whose standard output was closed under it, as `| head` does.
constexpr int kOutputClosed = 128 + SIGPIPE;
// Past the worker's own time: room for its soft timer to stop an image and report.
constexpr auto kHardStopGrace = std::chrono::milliseconds(500);

int complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s\n", message.c_str());
  return kCannotRun;
}

// Lines of standard input without their line endings, each of at most
// `maxBytes`: a longer one is refused before it is all in memory. Each line
// is handed on as soon as it has arrived whole, whatever follows it.
class LineReader {
 public:
  // `interrupt`, when given, is the Ctrl-C flag: a line being typed as it is set is dropped, as the terminal drops it.
  LineReader(std::size_t maxBytes, volatile sig_atomic_t* interrupt) : maxBytes_(maxBytes), interrupt_(interrupt) {}

  // Of the line next() gave last, from 1.
  std::size_t number() const { return number_; }

  // None at the end of the input.
  std::expected<std::optional<std::string>, std::string> next() {
    std::string line;
    ++number_;
    // Ctrl-C after a line's worker had ended was for that line: it must not stop the next one at its start.
    if (interrupt_) *interrupt_ = 0;
    for (;;) {
      if (at_ == filled_) {
        ssize_t got;
        while ((got = read(STDIN_FILENO, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
          if (interrupt_ && *interrupt_) {
            *interrupt_ = 0;
            std::fputs("\n", stdout);
            return std::string();
          }
        }
        if (got < 0) return std::unexpected(std::string("cannot read standard input: ") + std::strerror(errno));
        filled_ = static_cast<std::size_t>(got);
        at_ = 0;
        if (filled_ == 0) return line.empty() ? std::nullopt : std::optional(std::move(line));
      }
      const char* start = buffer_.data() + at_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
      const std::size_t take = newline ? static_cast<std::size_t>(newline - start) : filled_ - at_;
      if (line.size() + take > maxBytes_) {
        return std::unexpected("line " + std::to_string(number_) + " of standard input is longer than " +
                               std::to_string(maxBytes_) + " bytes, more than any command line the shell takes");
      }
      // A line that goes on past this buffer gets room for the next one too, so that it is not copied again.
      if (!newline) line.reserve(line.size() + take + buffer_.size());
      line.append(start, take);
      at_ += take;
      if (newline) {
        ++at_;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
    }
  }

 private:
  std::size_t maxBytes_;
  volatile sig_atomic_t* interrupt_;
  std::size_t number_ = 0;
  std::array<char, 64 * 1024> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

// What outlives one worker: the state it hands on, and the notes already said.
struct RunState {
  host::supervisor::Carry carry;
  std::uint32_t keysRead = 0;  // of the keys given, those images have read
  std::set<std::string> notesSaid;
  std::optional<std::filesystem::path> variablesFile;  // where the non-volatile ones are kept
  std::optional<host::supervisor::VolumeFolderMode> folderMode;
};

// What NVRAM holds is kept after every command line, as a machine keeps it whenever it is set.
std::expected<void, std::string> keepVariables(const RunState& state) {
  if (!state.variablesFile) return {};
  const auto nonVolatile = host::tool::nonVolatileVariables(state.carry.variables);
  if (!nonVolatile) {
    return std::unexpected("the worker handed on variables that cannot be read: " + nonVolatile.error());
  }
  return host::tool::writeVariablesFile(*state.variablesFile, *nonVolatile);
}

// Whether standard output or error is a pipe nobody reads any more; a worker
// can end by SIGPIPE without that, raised by image code to end the run.
bool outputClosed() {
  pollfd outputs[2] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (poll(outputs, 2, 0) <= 0) return false;
  return std::ranges::any_of(outputs, [](const pollfd& output) { return (output.revents & POLLERR) != 0; });
}

std::string seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000);
  return text;
}

// Why the hard timer stopped a line whose text nobody took.
std::string heldOutput(std::chrono::milliseconds timeout) {
  return "still running after " + seconds(timeout) +
         " with its output waiting for a reader that took none, killed by the hard timer";
}

// A worker of each program the run's lines need, by the machine of the image
// each line starts; every line still runs in a fresh process of it.
class Workers {
 public:
  Workers(const host::volume::VolumeFiles& volume, std::vector<std::string> options,
          std::chrono::milliseconds hardLimit, int terminalKeys, volatile sig_atomic_t* interrupt, int screenFd,
          std::vector<int> diskFds)
      : choice_(volume),
        options_(std::move(options)),
        hardLimit_(hardLimit),
        terminalKeys_(terminalKeys),
        interrupt_(interrupt),
        screenFd_(screenFd),
        diskFds_(std::move(diskFds)) {}

  struct Chosen {
    host::supervisor::Worker* worker;
    std::uint16_t machine;  // of the images it runs
  };
  // `shellState` is the carried state the line starts from: where the shell will look for its command.
  std::expected<Chosen, std::string> forLine(std::string_view line, const std::string& shellState) {
    auto program = choice_.workerFor(line, shellState);
    if (!program) return std::unexpected(program.error());
    auto found = byProgram_.find(*program);
    if (found == byProgram_.end()) {
      auto worker = host::supervisor::Worker::create(
          {*program, options_, hardLimit_, terminalKeys_, interrupt_, screenFd_, diskFds_});
      if (!worker) return std::unexpected(worker.error());
      found = byProgram_.emplace(*program, std::move(*worker)).first;
    }
    return Chosen{&found->second, host::tool::workerMachine(*program)};
  }

 private:
  host::tool::WorkerChoice choice_;
  std::vector<std::string> options_;
  std::chrono::milliseconds hardLimit_;
  int terminalKeys_;
  volatile sig_atomic_t* interrupt_;
  int screenFd_;
  std::vector<int> diskFds_;
  std::map<std::filesystem::path, host::supervisor::Worker> byProgram_;
};

// Runs one line in its worker; the exit status it leaves, or none when the
// run must end with `*stop`.
// `where` names the line's place for messages ("line 3 of standard input"), empty for the command line.
std::optional<int> runLine(Workers& workers, std::string line, std::string where, RunState& state,
                           std::chrono::milliseconds timeout, int& stop) {
  const auto worker = workers.forLine(line, state.carry.shell);
  if (!worker) {
    stop = complain(worker.error());
    return std::nullopt;
  }
  const host::supervisor::Job job{std::move(line), state.carry, state.keysRead, host::supervisor::freshToken(),
                                  std::move(where)};
  const auto outcome = worker->worker->run(job);
  if (!outcome) {
    stop = complain(outcome.error());
    return std::nullopt;
  }
  const std::string command =
      outcome->command.empty() ? job.commandLine.substr(0, job.commandLine.find(' ')) : outcome->command;
  if (outcome->outputClosed) {
    // A reader that is gone is told nothing; why the run ends before one that stopped reading is said on stderr.
    if (outcome->outputStalled && outcome->hardTimer) {
      std::fprintf(stderr, "uefi-host: %s stopped: %s\n", host::printable(command).c_str(),
                   heldOutput(timeout).c_str());
    }
    if (outcome->outputStalled) {
      std::fprintf(stderr, "uefi-host: standard output took nothing for %s: the run ends\n",
                   seconds(host::supervisor::kStalledOutput).c_str());
    }
    stop = kOutputClosed;
    return std::nullopt;
  }
  if (const auto note = state.folderMode->putBack(command)) {
    std::fprintf(stderr, "uefi-host: %s\n", host::printable(*note).c_str());
  }
  for (const auto& note : outcome->notes) {
    if (state.notesSaid.insert(note).second) std::fprintf(stderr, "uefi-host: %s\n", host::printable(note).c_str());
  }
  if (outcome->report && outcome->report->exitCode == kCannotRun) {
    stop = kCannotRun;
    return std::nullopt;
  }
  // A carried state the next worker could not start from is dropped whole, as a worker that died hands on nothing.
  const auto carried =
      outcome->report ? host::tool::checkCarriedState(outcome->report->carry) : std::expected<void, std::string>();
  if (outcome->report && carried) {
    state.carry = outcome->report->carry;
    state.keysRead = outcome->report->keysRead;
    if (const auto kept = keepVariables(state); !kept) {
      stop = complain(kept.error());
      return std::nullopt;
    }
    // The shell or the machine ended (exit, reset, ResetSystem): the lines after are never read.
    if (outcome->report->endsRun) {
      stop = outcome->report->exitStatus.value_or(outcome->report->exitCode);
      return std::nullopt;
    }
    return outcome->report->exitCode;
  }
  if (outcome->signal == SIGPIPE && !outcome->hardTimer && outputClosed()) {
    stop = kOutputClosed;
    return std::nullopt;
  }
  // The worker's state is not to be trusted: the next one starts from what this one was given.
  // Its report came once every image had ended: it is the command's. The
  // page's names are the worker's to write, and so image code's.
  const std::string who =
      !carried || outcome->running.empty() ? (carried ? "the worker for " : "") + command : outcome->running;
  const std::string what = !carried ? "its worker process handed on " + carried.error()
                           : outcome->hardTimer && outcome->outputHeld ? heldOutput(timeout)
                           : outcome->hardTimer                        ? "still running after " + seconds(timeout) +
                                                      " and out of reach of its own timer, killed by the hard timer"
                           : outcome->interrupted ? "interrupted by Ctrl-C"
                                                  : "its worker process " + outcome->ending;
  std::fprintf(stderr, "uefi-host: %s stopped: %s\n", host::printable(who).c_str(), what.c_str());
  // In the width the line's worker names its statuses in, which need not be the supervisor's.
  const unsigned bits = worker->machine == host::pe::kMachineI386 ? 32 : 64;
  std::fprintf(stderr, "uefi-host: %s: %s\n", host::printable(command).c_str(),
               host::statusText(EFI_ABORTED, bits).c_str());
  return kFailedStatus;
}

// Runs the startup script, the command line or standard input's lines (typed at a terminal: with the
// shell's prompt, Ctrl-C setting `interrupt`): the run's exit status.
int runLines(const host::tool::Request& request, const host::volume::VolumeFiles& volume, Workers& workers, bool typed,
             volatile sig_atomic_t* interrupt);

}  // namespace

int main(int argc, char** argv) {
  // Nothing it writes can hold it up past a line's time: a reader that stops reading is waited for only so long.
  host::supervisor::boundStandardStreams();
  auto request = host::tool::parseArguments(std::span<const char* const>(argv + 1, argc - 1));
  if (!request) return complain(request.error());
  if (request->help) {
    std::fputs(host::tool::helpText().c_str(), stdout);
    return kSucceeded;
  }
  if (request->version) {
    std::fputs(host::tool::versionText().c_str(), stdout);
    return kSucceeded;
  }
  if (const auto taken = host::tool::takeHostPath(*request); !taken) {
    complain(taken.error());
    return host::supervisor::kExitNotFound;
  }
  // A closed output is seen as a failed write, here and through the workers' endings.
  signal(SIGPIPE, SIG_IGN);
  // Read here only to find which worker each line's image needs.
  const auto volume = host::volume::VolumeFiles::mount(request->platform.volume, true);
  if (!volume) return complain(volume.error());
  // Keys typed on the terminal reach the images that read them, unless --keys gave their keys.
  const host::UniqueFd terminalKeys =
      request->platform.keys.empty() ? host::supervisor::openTerminalKeys() : host::UniqueFd();
  // Lines typed at a terminal get the shell's prompt, and Ctrl-C stops the running line alone.
  const bool typed = !request->commandLine && host::tool::typedAtTerminal();
  volatile sig_atomic_t* const interrupt = typed ? host::tool::takeInterrupts() : nullptr;
  // Before the screenshot's file is made: a disk refused leaves nothing behind.
  std::vector<std::filesystem::path> diskFiles;
  for (const auto& disk : request->platform.disks) diskFiles.push_back(disk.file);
  const auto disks = host::supervisor::openDiskFiles(diskFiles, request->platform.readOnlyDisks);
  if (!disks) return complain(disks.error());
  std::vector<int> diskFds;
  for (const auto& disk : *disks) diskFds.push_back(disk.get());
  std::optional<host::supervisor::Screen> screen;
  if (request->screenshot) {
    auto made = host::supervisor::Screen::create(request->platform.screen.start, *request->screenshot);
    if (!made) return complain(made.error());
    screen.emplace(std::move(*made));
  }
  Workers workers(*volume, request->workerOptions, request->platform.timeout + kHardStopGrace, terminalKeys.get(),
                  interrupt, screen ? screen->fd() : -1, std::move(diskFds));
  const int exit = runLines(*request, *volume, workers, typed, interrupt);
  if (!screen) return exit;
  // Whatever became of the lines, the screen is as they left it.
  if (const auto written = screen->writePng(); !written) return complain(written.error());
  return exit;
}

namespace {

int runLines(const host::tool::Request& request, const host::volume::VolumeFiles& volume, Workers& workers, bool typed,
             volatile sig_atomic_t* interrupt) {
  RunState state;
  state.folderMode.emplace(volume.root());
  // The first worker starts from the kept variables; each one after from what the one before handed on.
  if (request.variablesFile) {
    auto kept = host::tool::readVariablesFile(*request.variablesFile);
    if (!kept) return complain(kept.error());
    if (*kept) state.carry.variables = std::move(**kept);
    state.variablesFile = request.variablesFile;
  }
  int stop = kCannotRun;
  const auto timeout = request.platform.timeout;
  int exit = kSucceeded;
  if (request.startup) {
    if (!host::shell::Volume(volume).resolve(host::shell::kStartupScript)) {
      return complain("--startup: FS0: has no startup.nsh");
    }
    const auto startupExit = runLine(workers, host::toUtf8(host::shell::kStartupScript), "", state, timeout, stop);
    if (!startupExit) return stop;
    exit = *startupExit;
    if (request.stopAtFailure && exit != kSucceeded) return exit;
  }
  if (request.commandLine) {
    const auto lineExit = runLine(workers, *request.commandLine, "", state, timeout, stop);
    return lineExit ? *lineExit : stop;
  }
  // UTF-8 takes at most 3 bytes for each UTF-16 code unit.
  LineReader lines(3 * host::shell::kMaxCommandLineLength, interrupt);
  for (;;) {
    if (typed) {
      std::fputs(host::tool::promptFor(state.carry.shell).c_str(), stdout);
      std::fflush(stdout);
    }
    auto text = lines.next();
    if (!text) return complain(text.error());
    if (!*text) {
      // Past Ctrl-D, the user's own shell prompt starts a line of its own.
      if (typed) std::fputs("\n", stdout);
      return exit;
    }
    if ((*text)->empty()) continue;
    const auto lineExit =
        runLine(workers, std::move(**text), "line " + std::to_string(lines.number()) + " of standard input", state,
                timeout, stop);
    if (!lineExit) return stop;
    exit = *lineExit;
    if (request.stopAtFailure && exit != kSucceeded) return exit;
  }
}

}  // namespace
