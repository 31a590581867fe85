#include "Supervisor/Output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace host::supervisor {
namespace {

using Clock = std::chrono::steady_clock;

// Above the numbers a worker is given (WorkerChannels.h), as the supervisor's other descriptors are.
constexpr int kLowestOwnFd = 10;

// A description of its own of `fd`'s pipe or terminal that does not wait;
// `fd` itself for anything else, or where none can be opened (a pipe whose
// reader is gone: its first write says so).
int ownDescription(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return fd;
  std::string path;
  if (S_ISFIFO(status.st_mode)) {
    path = "/proc/self/fd/" + std::to_string(fd);
  } else if (isatty(fd) == 1) {
    if (const char* name = ttyname(fd)) path = name;
  }
  if (path.empty()) return fd;
  const int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return fd;
  const int raised = fcntl(own, F_DUPFD_CLOEXEC, kLowestOwnFd);
  close(own);
  return raised >= 0 ? raised : fd;
}

// One of stdout and stderr as the C library writes it.
struct BoundStream {
  int fd;
  bool gone = false;  // took nothing for kStalledOutput: what comes after is dropped
};

ssize_t writeBound(void* cookie, const char* text, std::size_t size) {
  auto& stream = *static_cast<BoundStream*>(cookie);
  std::size_t done = 0;
  auto lastTaken = Clock::now();
  while (done < size && !stream.gone) {
    const ssize_t wrote = write(stream.fd, text + done, size - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      lastTaken = Clock::now();
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const bool patient = heldByPerson(stream.fd);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastTaken + kStalledOutput - Clock::now());
    pollfd room{stream.fd, POLLOUT, 0};
    if (!patient && left.count() <= 0) {
      stream.gone = true;
      break;
    }
    poll(&room, 1, patient ? -1 : static_cast<int>(left.count()));
  }
  // All of it counts as written: stdio would only try the same bytes again.
  return done == size || stream.gone ? static_cast<ssize_t>(size) : -1;
}

}  // namespace

OutputFds outputFds() {
  static const OutputFds fds{ownDescription(STDOUT_FILENO), ownDescription(STDERR_FILENO)};
  return fds;
}

bool heldByPerson(int fd) { return isatty(fd) == 1; }

void boundStandardStreams() {
  static BoundStream out{outputFds().out};
  static BoundStream err{outputFds().err};
  cookie_io_functions_t functions{};
  functions.write = writeBound;
  // As the C library sets them up: stdout buffered by line at a terminal and whole otherwise, stderr not at all.
  std::FILE* boundOut = fopencookie(&out, "w", functions);
  std::FILE* boundErr = fopencookie(&err, "w", functions);
  if (!boundOut || !boundErr) return;
  std::fflush(stdout);
  std::fflush(stderr);
  setvbuf(boundOut, nullptr, isatty(STDOUT_FILENO) == 1 ? _IOLBF : _IOFBF, BUFSIZ);
  setvbuf(boundErr, nullptr, _IONBF, 0);
  stdout = boundOut;
  stderr = boundErr;
}

}  // namespace host::supervisor
