// The user's terminal as the supervisor lends it to a worker: a descriptor
// that reads its keys, for the platform (never the terminal itself, which
// stays the supervisor's), and raw mode while an image reads keys, put back
// however the worker ends.
#ifndef HOST_SUPERVISOR_TERMINAL_H_
#define HOST_SUPERVISOR_TERMINAL_H_

#include "Support/UniqueFd.h"

#include <termios.h>

#include <optional>

namespace host::supervisor {

// Standard input's terminal opened afresh, for reading only and without
// waiting; none when standard input is no terminal.
UniqueFd openTerminalKeys();

// The terminal's settings as they were when made; raw() sets raw mode, and
// the settings are put back when it is destroyed, once what was written is out.
class TerminalModes {
 public:
  explicit TerminalModes(int terminal);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Keys as they are typed, each byte of them, Ctrl-C and Ctrl-Z as keys too;
  // output is processed as before, so that the supervisor's lines still end well.
  void raw();

 private:
  int terminal_;
  std::optional<termios> saved_;
  bool raw_ = false;
};

}  // namespace host::supervisor

#endif
