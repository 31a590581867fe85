#include "Supervisor/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

namespace host::supervisor {
namespace {

// What ends the supervisor with a handler's chance to put the terminal back
// first; SIGKILL gives none, and then `stty sane` does it.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// For the handler, which may read only what is set before it is installed.
volatile sig_atomic_t gRawTerminal = -1;
termios gSavedModes;
struct sigaction gBefore[std::size(kEndingSignals)];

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
  guardModes(terminal_, *saved_);
  raw_ = tcsetattr(terminal_, TCSANOW, &settings) == 0;
  if (!raw_) unguardModes();
}

}  // namespace host::supervisor
