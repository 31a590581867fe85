#include "Supervisor/Worker.h"

#include "Supervisor/Terminal.h"
#include "Support/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

extern char** environ;

namespace host::supervisor {
namespace {

using Clock = std::chrono::steady_clock;

// Far past any report a worker makes (its carry-over state included): one
// that writes more is flooding the supervisor and is killed.
constexpr std::size_t kMaxReportBytes = 16u << 20;

// Descriptors of the supervisor's own are kept above those a worker is given,
// so that placing them never lands one on another.
constexpr int kLowestOwnFd = 10;

// How often a running worker's console text is taken and written out, in
// milliseconds: while it writes, and while it does not.
constexpr long long kFlowingOutputPeriod = 4;
constexpr long long kOutputPeriod = 10;

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

UniqueFd raised(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLowestOwnFd);
  close(fd);
  return UniqueFd(moved);
}

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(failure("cannot make a pipe for the worker"));
  UniqueFd read = raised(ends[0]);
  UniqueFd write = raised(ends[1]);
  if (!read || !write) return std::unexpected(failure("cannot place a pipe for the worker"));
  return std::pair(std::move(read), std::move(write));
}

std::string copyName(const char (&name)[kNameBytes]) { return std::string(name, strnlen(name, kNameBytes)); }

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

class Spawned {
 public:
  static std::expected<Spawned, std::string> start(const WorkerLaunch& launch, int pageFd, int jobFd, int reportFd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The supervisor's standard input holds the command lines still to come.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A terminal is opened afresh for writing only: what the user types there is not image code's to read.
    std::string terminals[2];
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      const char* name = isatty(fd) == 1 ? ttyname(fd) : nullptr;
      if (!name) continue;
      std::string& terminal = terminals[fd - STDOUT_FILENO];
      terminal = name;
      posix_spawn_file_actions_addopen(&actions, fd, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, jobFd, kJobFd);
    posix_spawn_file_actions_adddup2(&actions, reportFd, kReportFd);
    posix_spawn_file_actions_adddup2(&actions, pageFd, kPageFd);
    // Nothing else the supervisor inherited or holds (the terminal's keys among them): a file the user
    // holds open is not the image's.
    posix_spawn_file_actions_addclosefrom_np(&actions, kPageFd + 1);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored here; a worker writing to a closed output ends by it
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    std::string program = launch.program.string();
    argv.push_back(program.data());
    std::vector<std::string> arguments = launch.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::unexpected("cannot start the worker " + program + ": " + std::strerror(error));
    return Spawned(pid);
  }

  Spawned(Spawned&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
  ~Spawned() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void kill9() const { kill(pid_, SIGKILL); }
  // Its wait status once it has ended, waiting for that or not.
  std::optional<int> reap(bool wait) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got != pid_) return std::nullopt;
    pid_ = 0;
    return status;
  }

 private:
  explicit Spawned(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// SIGCHLD made readable: its handler writes a byte that poll() sees.
int childEndedFd() {
  static int ends[2] = {-1, -1};
  static const bool installed = [] {
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = [](int) {
      const int saved = errno;
      const char byte = 0;
      [[maybe_unused]] const ssize_t wrote = write(ends[1], &byte, 1);
      errno = saved;
    };
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGCHLD, &action, nullptr) == 0;
  }();
  return installed ? ends[0] : -1;
}

}  // namespace

std::expected<Worker, std::string> Worker::create(WorkerLaunch launch) {
  const int pageFd = memfd_create("uefi-host-worker-page", MFD_CLOEXEC);
  if (pageFd < 0) return std::unexpected(failure("cannot make the worker's page"));
  UniqueFd page = raised(pageFd);
  if (!page || ftruncate(page.get(), sizeof(SharedPage)) != 0) return std::unexpected(failure("cannot size the worker's page"));
  void* mapped = mmap(nullptr, sizeof(SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED, page.get(), 0);
  if (mapped == MAP_FAILED) return std::unexpected(failure("cannot map the worker's page"));
  return Worker(std::move(launch), page.release(), static_cast<SharedPage*>(mapped));
}

Worker::Worker(WorkerLaunch launch, int pageFd, SharedPage* page)
    : launch_(std::move(launch)), pageFd_(pageFd), page_(page) {}

Worker::Worker(Worker&& other) noexcept
    : launch_(std::move(other.launch_)), pageFd_(std::exchange(other.pageFd_, -1)), page_(std::exchange(other.page_, nullptr)) {}

Worker::~Worker() {
  if (page_) munmap(page_, sizeof(SharedPage));
  if (pageFd_ >= 0) close(pageFd_);
}

std::expected<WorkerOutcome, std::string> Worker::run(const Job& job) {
  // Only the names and the ring's counts: the ring's bytes are written before they are read.
  std::memset(page_->command, 0, sizeof page_->command);
  std::memset(page_->running, 0, sizeof page_->running);
  page_->output.reset();
  // Its keys carried while an image reads them; put back after the line, whatever became of its worker.
  LentTerminal terminal(launch_.terminalKeys, page_->keys);
  OutputRingReader output(page_->output);
  bool outputClosed = false;
  auto jobPipe = makePipe();
  if (!jobPipe) return std::unexpected(jobPipe.error());
  auto reportPipe = makePipe();
  if (!reportPipe) return std::unexpected(reportPipe.error());
  const auto deadline = Clock::now() + launch_.hardLimit;
  const int childEnded = childEndedFd();
  if (childEnded < 0) return std::unexpected(failure("cannot watch the worker"));
  auto spawned = Spawned::start(launch_, pageFd_, jobPipe->first.get(), reportPipe->second.get());
  if (!spawned) return std::unexpected(spawned.error());
  jobPipe->first.reset();
  reportPipe->second.reset();
  UniqueFd jobOut = std::move(jobPipe->second);
  UniqueFd reportIn = std::move(reportPipe->first);
  fcntl(jobOut.get(), F_SETFL, O_NONBLOCK);
  fcntl(reportIn.get(), F_SETFL, O_NONBLOCK);

  const std::vector<std::byte> jobBytes = encode(job);
  std::size_t sent = 0;
  std::vector<std::byte> reportBytes;
  std::optional<int> waitStatus;
  bool hardTimer = false;
  bool flooded = false;
  bool outputFlows = false;
  while (!waitStatus || reportIn) {
    pollfd watched[4] = {{childEnded, POLLIN, 0}, {reportIn.get(), POLLIN, 0}, {jobOut.get(), POLLOUT, 0},
                         {terminal.watched(), POLLIN, 0}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 && !waitStatus) {
      spawned->kill9();
      hardTimer = true;
      waitStatus = spawned->reap(true);
      continue;
    }
    // Once the worker has ended, only what is already in the pipe is read.
    // Until then its text is taken every few milliseconds, more often while it flows.
    const int wait = waitStatus ? 0 : static_cast<int>(std::min<long long>(left, outputFlows ? kFlowingOutputPeriod : kOutputPeriod));
    const int ready = poll(watched, 4, wait);
    if (ready < 0 && errno != EINTR) return std::unexpected(failure("cannot watch the worker"));
    if (watched[3].revents) terminal.carry();
    if (const auto drained = output.drain(STDOUT_FILENO, STDERR_FILENO); drained.closed && !outputClosed) {
      // Nobody reads what it writes: the run ends, and this worker with it.
      outputClosed = true;
      if (!waitStatus) {
        spawned->kill9();
        waitStatus = spawned->reap(true);
      }
    } else {
      outputFlows = drained.any;
    }
    if (watched[2].revents) {
      const ssize_t wrote = write(jobOut.get(), jobBytes.data() + sent, jobBytes.size() - sent);
      if (wrote > 0) sent += static_cast<std::size_t>(wrote);
      if (wrote < 0 && errno != EAGAIN) sent = jobBytes.size();  // the worker is gone: its ending tells why
      if (sent == jobBytes.size()) jobOut.reset();
    }
    if (watched[1].revents) {
      std::byte buffer[64 * 1024];
      const ssize_t got = read(reportIn.get(), buffer, sizeof buffer);
      if (got > 0) reportBytes.insert(reportBytes.end(), buffer, buffer + got);
      if (reportBytes.size() > kMaxReportBytes) {
        flooded = true;
        reportIn.reset();
        if (!waitStatus) {
          spawned->kill9();
          waitStatus = spawned->reap(true);
        }
        continue;
      }
      if (got == 0 || (got < 0 && errno != EAGAIN)) reportIn.reset();
    } else if (waitStatus) {
      reportIn.reset();  // a process the worker left behind holds the pipe: nothing more comes
    }
    if (!waitStatus && watched[0].revents) {
      char drained[64];
      while (read(childEnded, drained, sizeof drained) > 0) {
      }
      waitStatus = spawned->reap(false);
    }
  }

  // What it wrote before it ended comes before anything said of it.
  if (!outputClosed && output.drain(STDOUT_FILENO, STDERR_FILENO).closed) outputClosed = true;
  WorkerOutcome outcome;
  outcome.outputClosed = outputClosed;
  outcome.command = copyName(page_->command);
  outcome.running = copyName(page_->running);
  outcome.hardTimer = hardTimer;
  if (WIFSIGNALED(*waitStatus)) outcome.signal = WTERMSIG(*waitStatus);
  auto words = readWorkerWords(reportBytes, job);
  outcome.notes = std::move(words.notes);
  if (flooded) {
    outcome.ending = "sent more than " + std::to_string(kMaxReportBytes >> 20) + " MiB as its report";
    return outcome;
  }
  if (hardTimer) {
    outcome.ending = "was killed by the hard timer";
    return outcome;
  }
  if (WIFEXITED(*waitStatus) && WEXITSTATUS(*waitStatus) == 0 && words.reportWritten) {
    if (words.report) {
      outcome.report = std::move(*words.report);
    } else {
      outcome.ending = words.report.error();
    }
    return outcome;
  }
  if (outcome.signal != 0) {
    outcome.ending = "was killed by " + signalName(outcome.signal);
  } else {
    outcome.ending = "exited with status " + std::to_string(WEXITSTATUS(*waitStatus)) +
                     (words.reportWritten ? " after its report" : " without a report");
  }
  return outcome;
}

}  // namespace host::supervisor
