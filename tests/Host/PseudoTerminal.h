// Runs uefi-host with a pseudo-terminal as its standard input, output and
// error, as a user at a terminal does, and gives back every byte it wrote.
#ifndef TESTS_HOST_PSEUDO_TERMINAL_H_
#define TESTS_HOST_PSEUDO_TERMINAL_H_

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace terminal {

struct Outcome {
  int exit;           // -1 when killed
  std::string bytes;  // stdout and stderr as the terminal got them, its output processing off
  bool canonicalAfter = false;  // the terminal back in canonical mode once it ended
};

// `environment` entries (NAME=value) are added to this process's own;
// `typed` is typed on the terminal once it is in raw mode, as a user types
// at an image that waits for keys.
inline Outcome RunOnTerminal(const std::vector<std::string> &arguments,
                             const std::vector<std::string> &environment = {}, const std::string &typed = "") {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "no pseudo-terminal"};
  // The bytes exactly as written: no LF turned into CR LF on the way.
  termios settings{};
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~OPOST;
  tcsetattr(slave, TCSANOW, &settings);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    close(master);
    close(slave);
    for (const auto &entry : environment) putenv(const_cast<char *>(entry.c_str()));
    std::vector<char *> argv{const_cast<char *>(UEFI_HOST_BINARY)};
    for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(UEFI_HOST_BINARY, argv.data());
    _exit(127);
  }
  close(slave);
  Outcome outcome{-1, ""};
  char buffer[4096];
  // Read until every holder of the terminal's other end has closed it (EIO).
  bool typing = !typed.empty();
  for (;;) {
    if (typing) {
      termios now{};
      if (tcgetattr(master, &now) == 0 && !(now.c_lflag & ICANON)) {
        typing = false;
        if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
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
  outcome.canonicalAfter = (after.c_lflag & ICANON) != 0;
  close(master);
  outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace terminal

#endif
