// Runs uefi-host with a pseudo-terminal as its standard input, output and
// error, as a user at a terminal does, and gives back every byte it wrote.
#ifndef TESTS_HOST_PSEUDO_TERMINAL_H_
#define TESTS_HOST_PSEUDO_TERMINAL_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace terminal {

struct Outcome {
  int exit = -1;              // -1 when killed
  std::string bytes;          // stdout and stderr as the terminal got them, its output processing off
  bool modesPutBack = false;  // the terminal's modes, once it ended, as they were before it started
  std::string unread;         // what was typed that nothing read
};

// What the user does at the terminal.
struct Typing {
  std::string ahead;      // typed before uefi-host starts, as a user types ahead
  std::string onceRaw;    // typed once the terminal is in raw mode, as at an image that waits for keys
  int signalOnceRaw = 0;  // then sent to uefi-host, as `kill` from another terminal sends it
};

inline bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

// `environment` entries (NAME=value) are added to this process's own.
inline Outcome RunOnTerminal(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {}, const Typing& typing = {}) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return Outcome{.bytes = "no pseudo-terminal", .modesPutBack = false, .unread = ""};
  // The bytes exactly as written: no LF turned into CR LF on the way.
  termios settings{};
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~OPOST;
  tcsetattr(slave, TCSANOW, &settings);
  tcgetattr(slave, &settings);
  if (write(master, typing.ahead.data(), typing.ahead.size()) != static_cast<ssize_t>(typing.ahead.size())) {
    close(master);
    close(slave);
    return Outcome{.bytes = "cannot type ahead", .modesPutBack = false, .unread = ""};
  }
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    close(master);
    close(slave);
    for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(UEFI_HOST_BINARY)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(UEFI_HOST_BINARY, argv.data());
    _exit(127);
  }
  close(slave);
  Outcome outcome;
  char buffer[4096];
  // Read until every holder of the terminal's other end has closed it (EIO).
  bool waitingForRaw = !typing.onceRaw.empty() || typing.signalOnceRaw != 0;
  for (;;) {
    if (waitingForRaw) {
      termios now{};
      if (tcgetattr(master, &now) == 0 && !(now.c_lflag & ICANON)) {
        waitingForRaw = false;
        const std::string& typed = typing.onceRaw;
        if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
        if (typing.signalOnceRaw != 0) kill(child, typing.signalOnceRaw);
      }
      // Until then, look again whenever output comes or a while has passed.
      pollfd readable{master, POLLIN, 0};
      if (poll(&readable, 1, 10) == 0) continue;
    }
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      outcome.bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  termios after{};
  tcgetattr(master, &after);
  outcome.modesPutBack = SameModes(after, settings);
  // What is typed stays in the terminal while its other end is open: opened again, it reads as typed.
  if (const int again = open(ptsname(master), O_RDONLY | O_NONBLOCK | O_NOCTTY); again >= 0) {
    ssize_t got;
    while ((got = read(again, buffer, sizeof buffer)) > 0) outcome.unread.append(buffer, static_cast<std::size_t>(got));
    close(again);
  }
  close(master);
  outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace terminal

#endif
