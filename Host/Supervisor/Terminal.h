// The user's terminal as the supervisor lends it to a worker's line: its keys
// read here, never by the worker, and carried to it through the page's key
// ring once an image reads keys; raw mode meanwhile, put back however the
// line ends, the supervisor's own end by SIGTERM, SIGINT, SIGHUP or SIGQUIT
// included, and while the run is stopped by the terminal's job control.
#ifndef HOST_SUPERVISOR_TERMINAL_H_
#define HOST_SUPERVISOR_TERMINAL_H_

#include "Support/KeyRing.h"
#include "Support/UniqueFd.h"

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>

namespace host::supervisor {

// A stop of the supervisor as a job (Ctrl-Z, or the terminal touched from the
// background) is the whole run's, as a shell's job control expects: the
// terminal is put back as it was, the workers' process groups (which the
// terminal's signals miss) are stopped with it, and on the continue they go
// on and raw mode comes back if a line had it. Followed while it lives: a
// ready worker's process group, which its line workers are in.
void followWorkerGroup(pid_t group);
void forgetWorkerGroup(pid_t group);
// All the time the supervisor has spent stopped so: a line's hard limit does not count it.
std::chrono::nanoseconds timeStopped();

// Standard input's terminal opened afresh, for reading only and without
// waiting; none when standard input is no terminal.
UniqueFd openTerminalKeys();

class LentTerminal {
 public:
  // `terminal` from openTerminalKeys(), or -1 when keys are not typed; `ring` is reset for the line.
  LentTerminal(int terminal, KeyRing& ring);
  ~LentTerminal();
  LentTerminal(const LentTerminal&) = delete;
  LentTerminal& operator=(const LentTerminal&) = delete;

  // What poll() watches for keys: the terminal once an image reads keys (it
  // is in raw mode from then on) while the ring has room, else -1.
  int watched();
  // Carries what the terminal has into the ring, once poll() saw it readable.
  void carry();

 private:
  // Keys as they are typed, each byte of them, Ctrl-C and Ctrl-Z as keys too;
  // output is processed as before, so that the supervisor's lines still end well.
  void raw();

  int terminal_;
  KeyRing& ring_;
  KeyRingWriter writer_;
  std::optional<termios> saved_;
  bool triedRaw_ = false;
  bool raw_ = false;
  bool hungUp_ = false;
};

}  // namespace host::supervisor

#endif
