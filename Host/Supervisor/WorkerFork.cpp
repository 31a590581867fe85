#include "Supervisor/WorkerFork.h"

#include "Supervisor/Message.h"
#include "Supervisor/WorkerChannels.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace host::supervisor {
namespace {

struct LineEnds {
  int job;
  int report;
};

// The next request's descriptors; none once the supervisor has closed its end.
std::optional<LineEnds> nextRequest() {
  for (;;) {
    char kind = 0;
    iovec data{&kind, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(kForkRequestFds * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The system call itself, which the filter admits, not the socket multiplexer an i386 C library may use.
    const long got = syscall(SYS_recvmsg, kControlFd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    const bool whole = kind == kForkRequest && header && header->cmsg_level == SOL_SOCKET &&
                       header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(kForkRequestFds * sizeof(int)) &&
                       !(message.msg_flags & MSG_CTRUNC);
    if (!whole) {
      // Only the supervisor holds the other end: a request it did not mean is a fault of this program.
      std::fputs("uefi-host: the ready worker got a request that is not one\n", stderr);
      std::abort();
    }
    int fds[kForkRequestFds];
    std::memcpy(fds, CMSG_DATA(header), sizeof fds);
    return LineEnds{fds[0], fds[1]};
  }
}

void answer(ForkAnswer value) {
  iovec data{&value, sizeof value};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  while (syscall(SYS_sendmsg, kControlFd, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<int> serveForks() {
  // A ready worker outlives no supervisor: it is killed with it, and a
  // closed control channel ends it too.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const pid_t supervisor = getppid();
  for (;;) {
    const auto ends = nextRequest();
    if (!ends) return std::nullopt;
    std::fflush(nullptr);
    // The line worker becomes the supervisor's child, not this process's.
    const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
      // Its parent is the supervisor: should that have ended since the
      // request, nobody would stop this line at its hard limit.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != supervisor) _exit(kExitCannotRun);
      // The channel's number holds the line's job pipe, which stays open for
      // the answers to its requests, so that no file image code opens lands
      // below kFirstVolumeFd and no call that changes a file through its
      // descriptor reaches the pipe; the report goes where it is written,
      // which the ready worker held for it (and so neither end came there).
      if (dup3(ends->job, kLineJobFd, O_CLOEXEC) != kLineJobFd ||
          dup3(ends->report, kReportFd, O_CLOEXEC) != kReportFd) {
        _exit(kExitCannotRun);
      }
      close(ends->report);
      close(ends->job);
      return kLineJobFd;
    }
    answer(pid > 0 ? static_cast<ForkAnswer>(pid) : -errno);
    close(ends->job);
    close(ends->report);
  }
}

}  // namespace host::supervisor
