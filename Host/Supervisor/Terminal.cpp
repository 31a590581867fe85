#include "Supervisor/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <utility>

namespace host::supervisor {
namespace {

// What ends the supervisor with a handler's chance to put the terminal back
// first; SIGKILL gives none, and then `stty sane` does it.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// For the handlers, which may read only what is set before it is installed.
volatile sig_atomic_t gRawTerminal = -1;
termios gSavedModes;
termios gRawModes;
struct sigaction gBefore[std::size(kEndingSignals)];

// What stops the supervisor as a job: Ctrl-Z, and reading or writing the terminal from the background.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// The workers' process groups, which the terminal's signals miss; 0 is a free place.
volatile sig_atomic_t gWorkerGroups[4];
std::atomic<std::int64_t> gStoppedNanoseconds{0};

std::int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void signalWorkerGroups(int signal) {
  for (const sig_atomic_t group : gWorkerGroups) {
    if (group > 0) kill(-group, signal);
  }
}

// Raw mode again once the run is continued at the front of its terminal; in
// the background it stays put back, and reading a key there stops the run again.
void rawAgainInFront() {
  const int terminal = gRawTerminal;
  if (terminal >= 0 && tcgetpgrp(terminal) == getpgrp()) tcsetattr(terminal, TCSANOW, &gRawModes);
}

// The terminal put back and the workers stopped, then the supervisor stopped
// as the signal's own action stops it; from the continue on, all as it was.
void stopWithWorkers(int signal) {
  const int saved = errno;
  const std::int64_t stoppedAt = monotonicNanoseconds();
  if (const int terminal = gRawTerminal; terminal >= 0) tcsetattr(terminal, TCSANOW, &gSavedModes);
  signalWorkerGroups(SIGSTOP);
  struct sigaction own {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, &own);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, &before);
  // Stops here; at once back when the kernel drops the stop (an orphaned process group).
  raise(signal);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal, &own, nullptr);
  signalWorkerGroups(SIGCONT);
  rawAgainInFront();
  gStoppedNanoseconds.fetch_add(monotonicNanoseconds() - stoppedAt, std::memory_order_relaxed);
  errno = saved;
}

// Continued after a stop nothing could see coming (SIGSTOP): the workers go on too.
void continueWithWorkers(int) {
  const int saved = errno;
  signalWorkerGroups(SIGCONT);
  rawAgainInFront();
  errno = saved;
}

void takeJobControl() {
  static const bool taken = [] {
    struct sigaction action {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    sigaddset(&action.sa_mask, SIGCONT);
    action.sa_handler = stopWithWorkers;
    for (const int signal : kStopSignals) {
      // One that is ignored (nohup, a shell without job control) stays ignored.
      struct sigaction before {};
      if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    action.sa_handler = continueWithWorkers;
    sigaction(SIGCONT, &action, nullptr);
    return true;
  }();
  (void)taken;
}

// Puts the terminal back, then does what the signal did before: ends the
// supervisor by default, or runs the handler it had.
void putBackAndPassOn(int signal, siginfo_t* info, void* context) {
  if (gRawTerminal >= 0) tcsetattr(gRawTerminal, TCSANOW, &gSavedModes);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] != signal) continue;
    const struct sigaction& before = gBefore[i];
    if (before.sa_flags & SA_SIGINFO) {
      before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL) {
      // Pending until this handler returns, and then fatal.
      sigaction(signal, &before, nullptr);
      raise(signal);
    } else if (before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
    }
  }
}

void guardModes(int terminal, const termios& saved) {
  gSavedModes = saved;
  gRawTerminal = terminal;
  struct sigaction action {};
  action.sa_sigaction = putBackAndPassOn;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &gBefore[i]);
}

void unguardModes() {
  gRawTerminal = -1;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &gBefore[i], nullptr);
}

}  // namespace

void followWorkerGroup(pid_t group) {
  takeJobControl();
  for (volatile sig_atomic_t& place : gWorkerGroups) {
    if (place == 0) {
      place = group;
      return;
    }
  }
}

void forgetWorkerGroup(pid_t group) {
  for (volatile sig_atomic_t& place : gWorkerGroups) {
    if (place == group) place = 0;
  }
}

std::chrono::nanoseconds timeStopped() {
  return std::chrono::nanoseconds(gStoppedNanoseconds.load(std::memory_order_relaxed));
}

UniqueFd openTerminalKeys() {
  if (isatty(STDIN_FILENO) != 1) return UniqueFd();
  const char* name = ttyname(STDIN_FILENO);
  return UniqueFd(name ? open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1);
}

LentTerminal::LentTerminal(int terminal, KeyRing& ring) : terminal_(terminal), ring_(ring), writer_(ring) {
  ring_.reset(terminal_ >= 0);
  termios settings{};
  if (terminal_ >= 0 && tcgetattr(terminal_, &settings) == 0) saved_ = settings;
}

LentTerminal::~LentTerminal() {
  if (!raw_) return;
  tcsetattr(terminal_, TCSADRAIN, &*saved_);
  unguardModes();
}

int LentTerminal::watched() {
  if (terminal_ < 0 || hungUp_ || ring_.wanted.load(std::memory_order_relaxed) == 0) return -1;
  raw();
  return writer_.room().empty() ? -1 : terminal_;
}

void LentTerminal::carry() {
  const std::span<char> room = writer_.room();
  if (terminal_ < 0 || hungUp_ || room.empty()) return;
  const ssize_t got = read(terminal_, room.data(), room.size());
  if (got > 0) {
    writer_.commit(static_cast<std::uint32_t>(got));
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    // Hung up: no key comes any more, and a wait for one ends.
    writer_.hangUp();
    hungUp_ = true;
  }
}

void LentTerminal::raw() {
  if (!saved_ || std::exchange(triedRaw_, true)) return;
  termios settings = *saved_;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // Guarded before the change, so that no signal finds the terminal raw and unguarded.
  gRawModes = settings;
  guardModes(terminal_, *saved_);
  raw_ = tcsetattr(terminal_, TCSANOW, &settings) == 0;
  if (!raw_) unguardModes();
}

}  // namespace host::supervisor
