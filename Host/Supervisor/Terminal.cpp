#include "Supervisor/Terminal.h"

#include "Supervisor/WorkerChannels.h"

#include <fcntl.h>
#include <unistd.h>

namespace host::supervisor {

UniqueFd openTerminalKeys() {
  if (isatty(STDIN_FILENO) != 1) return UniqueFd();
  const char* name = ttyname(STDIN_FILENO);
  if (!name) return UniqueFd();
  UniqueFd opened(open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // Above every descriptor a worker is given, so that placing those never lands on it.
  return opened ? UniqueFd(fcntl(opened.get(), F_DUPFD_CLOEXEC, kFirstVolumeFd)) : UniqueFd();
}

TerminalModes::TerminalModes(int terminal) : terminal_(terminal) {
  termios settings{};
  if (terminal_ >= 0 && tcgetattr(terminal_, &settings) == 0) saved_ = settings;
}

TerminalModes::~TerminalModes() {
  if (saved_) tcsetattr(terminal_, TCSADRAIN, &*saved_);
}

void TerminalModes::raw() {
  if (!saved_ || raw_) return;
  termios settings = *saved_;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  raw_ = tcsetattr(terminal_, TCSANOW, &settings) == 0;
}

}  // namespace host::supervisor
