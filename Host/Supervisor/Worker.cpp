#include "Supervisor/Worker.h"

#include "Supervisor/Output.h"
#include "Supervisor/Terminal.h"
#include "Support/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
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

// Takes over `fd`: the original is closed whether or not the copy succeeds, and the result is then
// the only owner. The copy is close-on-exec, so a worker does not inherit it.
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

// The worker may have filled the array without a terminator, so the length is bounded by the
// array.
std::string copyName(const char (&name)[kNameBytes]) { return std::string(name, strnlen(name, kNameBytes)); }

// sigabbrev_np leaves out the prefix (`SEGV` becomes `SIGSEGV`) and returns null for a signal
// without a name, which is then given by number.
std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string waitStatusText(int status) {
  if (WIFSIGNALED(status)) return "was killed by " + signalName(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A line worker: the supervisor's child, though the ready worker forked it.
class LineWorker {
 public:
  explicit LineWorker(pid_t pid) : pid_(pid) {}
  LineWorker(LineWorker&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
  ~LineWorker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitFor(pid_);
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
    // Forgets the pid at once: after reaping, the system may give it to another process, which the
    // destructor would then kill.
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_;
};

// SIGCHLD made readable: its handler writes a byte that poll() sees.
int childEndedFd() {
  // One pipe and one handler for the whole process, set up on the first call and shared by all
  // workers.
  static int ends[2] = {-1, -1};
  static const bool installed = [] {
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = [](int) {
      const int saved = errno;
      const char byte = 0;
      // A full pipe makes this write fail without harm, as poll() already has a byte to see. errno
      // is put back because the handler can interrupt code about to read it.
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

// Why a ready worker gave no line worker: one that is gone or stuck is replaced.
struct ForkTrouble {
  std::string what;
  bool replace;
};

class Worker::Ready {
 public:
  static std::expected<std::unique_ptr<Ready>, std::string> start(const WorkerLaunch& launch, int pageFd) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      return std::unexpected(failure("cannot make the channel to the worker"));
    }
    UniqueFd own = raised(ends[0]);
    UniqueFd theirs = raised(ends[1]);
    if (!own || !theirs) return std::unexpected(failure("cannot place the channel to the worker"));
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
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kControlFd);
    posix_spawn_file_actions_adddup2(&actions, pageFd, kPageFd);
    int lastGiven = kControlFd;
    if (launch.screenFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, launch.screenFd, kScreenFd);
      lastGiven = kScreenFd;
    }
    // Last, for each is above every number given (DiskFiles.h).
    for (std::size_t disk = 0; disk < launch.diskFds.size(); ++disk) {
      lastGiven = kFirstDiskFd + static_cast<int>(disk);
      posix_spawn_file_actions_adddup2(&actions, launch.diskFds[disk], lastGiven);
    }
    // Nothing else the supervisor inherited or holds (the terminal's keys among them): a file the user
    // holds open is not the image's. A free number below the channel is opened first, so that closing it
    // cannot fail.
    posix_spawn_file_actions_addclosefrom_np(&actions, lastGiven + 1);
    for (const int free : {kJobFd, kReportFd}) {
      posix_spawn_file_actions_addopen(&actions, free, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addclose(&actions, free);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored here; a worker writing to a closed output ends by it
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own, which its line workers share: what the
    // terminal sends the supervisor's group (Ctrl-C) reaches none of them.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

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
    return std::make_unique<Ready>(pid, std::move(own), launch.program.filename().string());
  }

  Ready(pid_t pid, UniqueFd control, std::string name)
      : pid_(pid), group_(pid), control_(std::move(control)), name_(std::move(name)) {
    followWorkerGroup(group_);
  }
  Ready(const Ready&) = delete;
  Ready& operator=(const Ready&) = delete;
  // With its process group: what the program started leads it, and every line worker is in it.
  ~Ready() {
    forgetWorkerGroup(group_);
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitFor(pid_);
    }
  }

  // A line worker with these ends of the line's pipes, asked for by `deadline`.
  std::expected<pid_t, ForkTrouble> fork(int jobFd, int reportFd, Clock::time_point deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      return std::unexpected(ForkTrouble{"the ready " + name_ + " " + waitStatusText(status), true});
    }
    char kind = kForkRequest;
    iovec data{&kind, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(kForkRequestFds * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(kForkRequestFds * sizeof(int));
    const int fds[kForkRequestFds] = {jobFd, reportFd};
    std::memcpy(CMSG_DATA(header), fds, sizeof fds);
    ssize_t sent;
    while ((sent = sendmsg(control_.get(), &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent < 0) return gone();
    ForkAnswer answer = 0;
    for (;;) {
      pollfd watched{control_.get(), POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready = left > 0 ? poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT32_MAX))) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        kill(pid_, SIGKILL);
        waitFor(std::exchange(pid_, 0));
        return std::unexpected(ForkTrouble{"the ready " + name_ + " did not answer in time and was killed", true});
      }
      const ssize_t got = recv(control_.get(), &answer, sizeof answer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got != sizeof answer) return gone();
      break;
    }
    if (answer <= 0) {
      return std::unexpected(ForkTrouble{"the ready " + name_ + " cannot fork: " + std::strerror(-answer), false});
    }
    // A worker program that runs the worker as a child of its own (a wrapper
    // script) forks line workers that are that child's siblings, which
    // nothing here could wait for or stop at the hard limit.
    siginfo_t child{};
    if (waitid(P_PID, static_cast<id_t>(answer), &child, WEXITED | WNOHANG | WNOWAIT) != 0) {
      // It waits for its job, which it never gets: it ends before it can say anything.
      kill(static_cast<pid_t>(answer), SIGKILL);
      return std::unexpected(ForkTrouble{"the ready " + name_ +
                                             " forked a line worker that is not uefi-host's child: " +
                                             "the worker must be the program uefi-host starts, not a child of it",
                                         false});
    }
    return static_cast<pid_t>(answer);
  }

 private:
  // Its end of the channel is closed: it has ended, or is ending.
  std::unexpected<ForkTrouble> gone() {
    kill(pid_, SIGKILL);
    const int status = waitFor(std::exchange(pid_, 0));
    return std::unexpected(ForkTrouble{"the ready " + name_ + " " + waitStatusText(status), true});
  }

  pid_t pid_;
  pid_t group_;  // its process group, stopped and continued with the supervisor
  UniqueFd control_;
  std::string name_;
};

struct Worker::Started {
  LineWorker line;
  Clock::time_point deadline;
};

std::expected<Worker::Started, std::string> Worker::startLine(int jobFd, int reportFd) {
  // One that is found gone or stuck is replaced once for the line; the line had not started.
  for (bool replaced = false;; replaced = true) {
    if (!ready_) {
      auto started = Ready::start(launch_, pageFd_);
      if (!started) return std::unexpected(started.error());
      ready_ = std::move(*started);
    }
    const auto deadline = Clock::now() + launch_.hardLimit;
    auto pid = ready_->fork(jobFd, reportFd, deadline);
    if (pid) return Started{LineWorker(*pid), deadline};
    if (!pid.error().replace || replaced) return std::unexpected(pid.error().what);
    ready_.reset();
    std::fflush(stdout);
    std::fprintf(stderr, "uefi-host: %s: a new one takes its place\n", pid.error().what.c_str());
  }
}

std::expected<Worker, std::string> Worker::create(WorkerLaunch launch) {
  const int pageFd = memfd_create("uefi-host-worker-page", MFD_CLOEXEC);
  if (pageFd < 0) return std::unexpected(failure("cannot make the worker's page"));
  UniqueFd page = raised(pageFd);
  if (!page || ftruncate(page.get(), sizeof(SharedPage)) != 0)
    return std::unexpected(failure("cannot size the worker's page"));
  void* mapped = mmap(nullptr, sizeof(SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED, page.get(), 0);
  if (mapped == MAP_FAILED) return std::unexpected(failure("cannot map the worker's page"));
  return Worker(std::move(launch), page.release(), static_cast<SharedPage*>(mapped));
}

Worker::Worker(WorkerLaunch launch, int pageFd, SharedPage* page)
    : launch_(std::move(launch)), pageFd_(pageFd), page_(page) {}

Worker::Worker(Worker&& other) noexcept
    : launch_(std::move(other.launch_)),
      pageFd_(std::exchange(other.pageFd_, -1)),
      page_(std::exchange(other.page_, nullptr)),
      ready_(std::move(other.ready_)) {}

Worker::~Worker() {
  ready_.reset();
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
  const int childEnded = childEndedFd();
  if (childEnded < 0) return std::unexpected(failure("cannot watch the worker"));
  auto started = startLine(jobPipe->first.get(), reportPipe->second.get());
  if (!started) return std::unexpected(started.error());
  LineWorker* spawned = &started->line;
  // Time the run spends stopped by the terminal's job control is not the line's.
  const auto stoppedBefore = timeStopped();
  const auto due = [&, deadline = started->deadline] {
    return deadline + std::chrono::duration_cast<Clock::duration>(timeStopped() - stoppedBefore);
  };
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
  bool interrupted = false;
  bool outputHeld = false;
  bool outputStalled = false;
  const OutputFds outputs = outputFds();
  std::optional<OutputStream> outputBlocked;  // a stream that took no more: poll() says when it has room
  const auto heldFd = [&] {
    return !outputBlocked ? -1 : *outputBlocked == OutputStream::Out ? outputs.out : outputs.err;
  };
  // Killed and waited for: the line worker is this process's child, so that the wait ends.
  const auto stop = [&] {
    spawned->kill9();
    waitStatus = spawned->reap(true);
    return waitStatus.has_value();
  };
  while (!waitStatus || reportIn) {
    if (launch_.interrupt && *launch_.interrupt && !waitStatus) {
      *launch_.interrupt = 0;
      interrupted = true;
      if (!stop()) return std::unexpected(failure("cannot wait for the worker"));
      continue;
    }
    pollfd watched[5] = {{childEnded, POLLIN, 0},
                         {reportIn.get(), POLLIN, 0},
                         {jobOut.get(), POLLOUT, 0},
                         {terminal.watched(), POLLIN, 0},
                         {heldFd(), POLLOUT, 0}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due() - Clock::now()).count();
    if (left <= 0 && !waitStatus) {
      hardTimer = true;
      outputHeld = outputBlocked.has_value();
      if (!stop()) return std::unexpected(failure("cannot wait for the worker"));
      continue;
    }
    // Once the worker has ended, only what is already in the pipe is read.
    // Until then its text is taken every few milliseconds, more often while it
    // flows, and as soon as a stream that took no more has room again.
    const int wait =
        waitStatus ? 0
                   : static_cast<int>(std::min<long long>(left, outputFlows ? kFlowingOutputPeriod : kOutputPeriod));
    const int ready = poll(watched, std::size(watched), wait);
    if (ready < 0 && errno != EINTR) return std::unexpected(failure("cannot watch the worker"));
    if (watched[3].revents) terminal.carry();
    if (const auto drained = output.drain(outputs.out, outputs.err); drained.closed && !outputClosed) {
      // Nobody reads what it writes: the run ends, and this worker with it.
      outputClosed = true;
      if (!waitStatus && !stop()) return std::unexpected(failure("cannot wait for the worker"));
    } else {
      outputFlows = drained.any;
      outputBlocked = drained.blocked;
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
        if (!waitStatus && !stop()) return std::unexpected(failure("cannot wait for the worker"));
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

  // What it wrote before it ended comes before anything said of it. A
  // reader that takes none of it for a while once the line's time is up is
  // gone, as a closed one is: the run ends.
  for (auto lastTaken = Clock::now(); !outputClosed;) {
    const auto drained = output.drain(outputs.out, outputs.err);
    if (drained.closed) outputClosed = true;
    if (!drained.blocked) break;
    outputBlocked = drained.blocked;
    if (drained.any) lastTaken = Clock::now();
    const bool patient = heldByPerson(heldFd());
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(due(), lastTaken + kStalledOutput) - Clock::now());
    if (!patient && left.count() <= 0) {
      outputClosed = true;
      outputStalled = *outputBlocked == OutputStream::Out;
      break;
    }
    pollfd room{heldFd(), POLLOUT, 0};
    if (poll(&room, 1, patient ? -1 : static_cast<int>(std::min<long long>(left.count(), INT32_MAX))) < 0 &&
        errno != EINTR) {
      return std::unexpected(failure("cannot write the worker's output"));
    }
  }
  WorkerOutcome outcome;
  outcome.outputClosed = outputClosed;
  outcome.command = copyName(page_->command);
  outcome.running = copyName(page_->running);
  outcome.hardTimer = hardTimer;
  outcome.outputHeld = outputHeld;
  outcome.outputStalled = outputStalled;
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
  if (interrupted) {
    outcome.interrupted = true;
    outcome.ending = "was interrupted";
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
