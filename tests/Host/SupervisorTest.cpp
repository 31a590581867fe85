// uefi-host's processes as a run sees them: a ready worker per width that
// forks a line worker for each command line. Lines are read as they arrive,
// no line reaches the state of the next but through what it hands on, a ready
// worker that dies or is stuck is replaced, and no worker outlives the
// supervisor however it ends.
#include "Common/ScratchFolder.h"

#include <Uefi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What no healthy run comes near: a run still short of what a test waits for then has failed.
constexpr auto kPatience = std::chrono::seconds(60);

// A uefi-host run whose standard input the test writes as it goes and whose
// output it reads as it comes.
class LiveRun {
 public:
  explicit LiveRun(const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv{const_cast<char*>(UEFI_HOST_BINARY)};
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(UEFI_HOST_BINARY, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~LiveRun() {
    if (in_ >= 0) close(in_);
    close(out_);
    close(err_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void type(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
  void endInput() {
    close(in_);
    in_ = -1;
  }
  // Standard output up to and including `text`, which must come while the run goes on.
  std::string outputThrough(const std::string& text) {
    const auto until = Clock::now() + kPatience;
    while (out.find(text) == std::string::npos && Clock::now() < until) {
      if (!readMore(out_, out, until)) break;
    }
    EXPECT_NE(out.find(text), std::string::npos) << "still waiting for " << text << " after " << out;
    return out;
  }
  // Its exit status, once the input has ended, with all it wrote.
  int finish() {
    const auto until = Clock::now() + kPatience;
    while (readMore(out_, out, until)) {
    }
    while (readMore(err_, err, until)) {
    }
    int status = 0;
    waitpid(std::exchange(pid_, 0), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  static bool readMore(int fd, std::string& into, Clock::time_point until) {
    pollfd watched{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = 0;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Fields of /proc/PID/stat after the name: state, parent, process group, and the user time in clock ticks.
struct ProcessStat {
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
  unsigned long userTicks = 0;
};

std::optional<ProcessStat> StatOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessStat found;
  std::istringstream fields(stat.substr(close + 1));
  fields >> found.state >> found.parent >> found.group;
  std::string skipped;
  for (int field = 6; field < 14; ++field) fields >> skipped;
  fields >> found.userTicks;
  return found;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; file >> child;) children.push_back(child);
  return children;
}

// The supervisor's children once there are exactly `count` of them.
std::vector<pid_t> AwaitChildren(pid_t supervisor, std::size_t count) {
  const auto until = Clock::now() + kPatience;
  std::vector<pid_t> children;
  while ((children = ChildrenOf(supervisor)).size() != count && Clock::now() < until) usleep(1000);
  EXPECT_EQ(children.size(), count);
  return children;
}

// The ready worker leads the process group its line workers share.
pid_t ReadyWorkerOf(pid_t supervisor) {
  for (const pid_t child : ChildrenOf(supervisor)) {
    if (const auto stat = StatOf(child); stat && stat->group == child) return child;
  }
  ADD_FAILURE() << "no ready worker among the supervisor's children";
  return 0;
}

const std::string kRecite = "FS0:\\recite.efi\r\n";

std::vector<std::string> Options(const char* timeout = "300") {
  return {"--timeout", timeout, "--volume", EFI_TEST_IMAGES_DIR};
}

TEST(Supervisor, EachLineRunsAsSoonAsItHasArrived) {
  LiveRun run({"--volume", EFI_IMAGES_DIR});
  run.type("recite.efi first\n");
  run.outputThrough("first\r\n");
  run.type("recite.efi second\n");
  run.outputThrough("second\r\n");
  run.endInput();
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.out, kRecite + "first\r\n" + kRecite + "second\r\n");
  EXPECT_EQ(run.err, "");
}

TEST(Supervisor, AReadyWorkerKilledOrStuckIsReplacedWithOneLine) {
  struct Row {
    int signal;
    std::string said;  // what stderr says of it
  };
  const std::string worker = sizeof(void*) == 8 ? "uefi-host-worker-x64" : "uefi-host-worker-ia32";
  const Row rows[] = {
      {SIGKILL, "uefi-host: the ready " + worker + " was killed by SIGKILL: a new one takes its place\n"},
      {SIGSTOP,
       "uefi-host: the ready " + worker + " did not answer in time and was killed: a new one takes its place\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.signal);
    LiveRun run({"--timeout", "0.5", "--volume", EFI_IMAGES_DIR});
    run.type("recite.efi before\n");
    run.outputThrough("before\r\n");
    const pid_t ready = ReadyWorkerOf(run.pid());
    ASSERT_GT(ready, 0);
    kill(ready, row.signal);
    run.type("recite.efi after\n");
    run.outputThrough("after\r\n");
    const pid_t replacement = ReadyWorkerOf(run.pid());
    EXPECT_NE(replacement, ready);
    run.type("recite.efi again\n");
    run.endInput();
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.out, kRecite + "before\r\n" + kRecite + "after\r\n" + kRecite + "again\r\n");
    EXPECT_EQ(run.err, row.said);
  }
}

TEST(Supervisor, NoWorkerOutlivesASupervisorKilledOutright) {
  // Orphans come to this process, which waits for them to end.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  LiveRun run(Options());
  run.type("linestate.efi look\n");
  run.outputThrough("Notified 0\r\n");
  // The ready worker alone, once that line's worker is gone; then it and the next line's.
  AwaitChildren(run.pid(), 1);
  run.type("endlessloop.efi\n");
  const std::vector<pid_t> workers = AwaitChildren(run.pid(), 2);
  const pid_t ready = ReadyWorkerOf(run.pid());
  pid_t line = 0;
  for (const pid_t worker : workers) {
    const auto stat = StatOf(worker);
    ASSERT_TRUE(stat);
    // In a process group of their own, which the terminal's signals for the supervisor's miss.
    EXPECT_EQ(stat->group, ready);
    EXPECT_NE(stat->group, getpgrp());
    if (worker != ready) line = worker;
  }
  // The endless loop has run a while: the line worker is in image code.
  const auto until = Clock::now() + kPatience;
  while (StatOf(line) && StatOf(line)->userTicks < 3 && Clock::now() < until) usleep(1000);
  kill(run.pid(), SIGKILL);
  EXPECT_EQ(run.finish(), -1);
  for (const pid_t worker : workers) {
    SCOPED_TRACE(worker);
    int status = 0;
    pid_t got;
    while ((got = waitpid(worker, &status, WNOHANG)) == 0 && Clock::now() < until) usleep(1000);
    ASSERT_EQ(got, worker) << "still running";
    // The ready worker may see its channel close before the signal comes, and end by itself.
    if (worker == line) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
}

// uefi-host on a pseudo-terminal, as a user types at it.
class TerminalRun {
 public:
  // `hangUpIgnored`: SIGHUP ignored, as nohup starts a program.
  explicit TerminalRun(const std::vector<std::string>& arguments, bool hangUpIgnored = false) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    const std::string terminal = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(terminal.c_str(), O_RDWR);  // the session's controlling terminal
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (hangUpIgnored) signal(SIGHUP, SIG_IGN);
      std::vector<char*> argv{const_cast<char*>(UEFI_HOST_BINARY)};
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(UEFI_HOST_BINARY, argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // What the terminal shows from now on, up to and including `text`.
  std::string shownThrough(const std::string& text) {
    const auto until = Clock::now() + kPatience;
    std::size_t at;
    while ((at = shown_.find(text)) == std::string::npos && Clock::now() < until) {
      pollfd watched{master_, POLLIN, 0};
      if (poll(&watched, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      shown_.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_NE(at, std::string::npos) << "still waiting for " << text << " after " << shown_;
    if (at == std::string::npos) return std::exchange(shown_, "");
    std::string through = shown_.substr(0, at + text.size());
    shown_.erase(0, at + text.size());
    return through;
  }
  int finish() {
    int status = 0;
    waitpid(std::exchange(pid_, 0), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Whether the terminal is in raw mode, as while an image reads keys.
  bool raw() const {
    termios now{};
    return master_ >= 0 && tcgetattr(master_, &now) == 0 && !(now.c_lflag & ICANON);
  }
  // The terminal's other end closed, as a window closed or a connection lost does.
  void hangUp() { close(std::exchange(master_, -1)); }
  // Whether it has ended by itself within the patience, its wait status then in `status`.
  bool endsBy(int& status) {
    const auto until = Clock::now() + kPatience;
    pid_t got;
    while ((got = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < until) usleep(1000);
    if (got != pid_) return false;
    pid_ = 0;
    return true;
  }

 private:
  int master_ = -1;
  pid_t pid_ = 0;
  std::string shown_;
};

// The real shell's prompt, which follows cd; a typed line runs when Enter is
// pressed; Ctrl-C stops the running image and the prompt comes back; one
// Ctrl-D ends the run.
TEST(Supervisor, AtATerminalThePromptTheTypedLineCtrlCAndCtrlD) {
  const ScratchFolder volume("terminal");
  fs::copy_file(fs::path(EFI_IMAGES_DIR) / "Recite.efi", volume.path() / "Recite.efi");
  fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / "EndlessLoop.efi", volume.path() / "EndlessLoop.efi");
  fs::create_directory(volume.path() / "sub");
  TerminalRun run({"--volume", volume.path().string()});
  run.shownThrough("FS0:\\> ");
  run.type("recite.efi typed\n");
  EXPECT_EQ(run.shownThrough("FS0:\\> "), "recite.efi typed\r\nFS0:\\recite.efi\r\r\ntyped\r\r\nFS0:\\> ");
  run.type("cd sub\n");
  EXPECT_EQ(run.shownThrough("> "), "cd sub\r\nFS0:\\sub\\> ");
  run.type("endlessloop.efi\n");
  run.shownThrough("endlessloop.efi\r\n");
  // Its line worker runs image code (the loop has taken CPU time of its own): Ctrl-C is for the line, not for the
  // prompt.
  const std::vector<pid_t> workers = AwaitChildren(run.pid(), 2);
  ASSERT_EQ(workers.size(), 2u);
  const pid_t line = workers[0] == ReadyWorkerOf(run.pid()) ? workers[1] : workers[0];
  const auto until = Clock::now() + kPatience;
  while (StatOf(line) && StatOf(line)->userTicks < 3 && Clock::now() < until) usleep(1000);
  run.type("\x03");
  EXPECT_EQ(run.shownThrough("> "),
            "^Cuefi-host: endlessloop.efi stopped: interrupted by Ctrl-C\r\n"
            "uefi-host: endlessloop.efi: Aborted (" +
                std::string(EFI_BY_WIDTH("0x80000015", "0x8000000000000015")) + ")\r\nFS0:\\sub\\> ");
  run.type("\x04");
  EXPECT_EQ(run.finish(), 1) << "the status of the last line";
}

// A terminal that hangs up ends the run and its workers, however the run
// takes it: at the prompt or while an image waits for keys, killed by SIGHUP,
// or with SIGHUP ignored (nohup), then by what it reads and writes there; no
// process spins on after it.
TEST(Supervisor, AHungUpTerminalEndsTheRunAndItsWorkers) {
  struct Row {
    const char* what;
    const char* line;  // typed before the terminal hangs up; none: at the prompt
    bool hangUpIgnored;
  };
  const Row rows[] = {
      {"at the prompt", nullptr, false},
      {"at the prompt, SIGHUP ignored", nullptr, true},
      {"while an image waits for keys", "events.efi keys\n", false},
      {"while an image waits for keys, SIGHUP ignored", "events.efi keys\n", true},
  };
  // Orphans come to this process, which waits for them to end.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TerminalRun run({"--volume", EFI_TEST_IMAGES_DIR}, row.hangUpIgnored);
    run.shownThrough("FS0:\\> ");
    // A first line starts the ready worker.
    run.type("ver\n");
    run.shownThrough("FS0:\\> ");
    std::vector<pid_t> workers = AwaitChildren(run.pid(), 1);
    if (row.line) {
      run.type(row.line);
      const auto until = Clock::now() + kPatience;
      while (!run.raw() && Clock::now() < until) usleep(1000);
      ASSERT_TRUE(run.raw()) << "the image reads keys";
      workers = AwaitChildren(run.pid(), 2);
    }
    run.hangUp();
    int status = 0;
    ASSERT_TRUE(run.endsBy(status)) << "still running after its terminal hung up";
    if (!row.hangUpIgnored) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    for (const pid_t worker : workers) {
      SCOPED_TRACE(worker);
      const auto until = Clock::now() + kPatience;
      pid_t got;
      while ((got = waitpid(worker, nullptr, WNOHANG)) == 0 && Clock::now() < until) usleep(1000);
      // Reaped here, or by uefi-host before it ended.
      EXPECT_TRUE(got == worker || (got < 0 && errno == ECHILD)) << "still running";
    }
  }
}

// What one line leaves in its firmware never reaches the next: the next one
// finds the table, the pool, the TPL and the timers as the first found them.
// Only a variable reaches it, as the same boot keeps one, and only from a
// line whose worker handed it on.
TEST(Supervisor, ALineFindsNothingOfTheLineBeforeButWhatItHandedOn) {
  struct Row {
    const char* between;
    bool variableKept;
  };
  const Row rows[] = {{"leave", true}, {"leave-and-die", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.between);
    LiveRun run(Options());
    run.type("linestate.efi look\n");
    const std::string first = run.outputThrough("Notified 0\r\n");
    run.type(std::string("linestate.efi ") + row.between + "\nlinestate.efi look\n");
    run.endInput();
    run.finish();
    ASSERT_TRUE(run.out.starts_with(first));
    std::string second = run.out.substr(first.size());
    const std::string absent = "GetVariable 8000000E\r\n";
    if (row.variableKept) {
      const std::string present = "GetVariable 0\r\n";
      const auto at = second.find(present);
      ASSERT_NE(at, std::string::npos) << second;
      second.replace(at, present.size(), absent);
    }
    EXPECT_NE(first.find(absent), std::string::npos) << first;
    EXPECT_EQ(second, first);
  }
}

}  // namespace
