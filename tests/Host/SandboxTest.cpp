// uefi-host against image code that tries what a hostile or careless author
// would: each attempt ends its own command with one report and EFI_ABORTED,
// changes nothing outside the volume, leaves no process behind, and the next
// command line of the same run prints exactly what it prints alone.
#include "Common/ScratchFolder.h"
#include "Isolation/AddressSanitizer.h"
#include "PseudoTerminal.h"
#include "Support/Describe.h"

#include <Uefi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kAborted = EFI_BY_WIDTH("0x80000015", "0x8000000000000015");
const char* const kAccessDenied = EFI_BY_WIDTH("0x8000000F", "0x800000000000000F");
const char* const kOutOfResources = EFI_BY_WIDTH("0x80000009", "0x8000000000000009");
const char* const kNotFound = EFI_BY_WIDTH("0x8000000E", "0x800000000000000E");

// What one finished run left, as RunUefiHost gathers it. The processes in leftBehind have already
// been sent SIGKILL when a caller gets this, so the list is a record to check and not something to
// clean up.
struct Outcome {
  int exit;  // -1 when killed
  std::string out;
  std::string err;
  std::vector<pid_t> leftBehind;  // processes of its session still there once it has ended
};

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The session each process is in, from /proc/PID/stat.
std::vector<pid_t> ProcessesInSession(pid_t session) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read with C stdio: a process that ends while being read fails the
    // read (ESRCH), which a file stream would throw for.
    std::string stat(1024, '\0');
    std::FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
    if (!file) continue;
    stat.resize(std::fread(stat.data(), 1, stat.size(), file));
    std::fclose(file);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0, group = 0, sid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &group, &sid) == 4 && sid == session &&
        state != 'Z') {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// Runs uefi-host (`program`, when given) in a session of its own, so that whatever it leaves running can be
// found; with `inherited`, as a shell would run it with that file open for reading and writing on descriptors 7
// and 20.
Outcome RunUefiHost(const std::vector<std::string>& arguments, const std::string& input, bool closedOutput = false,
                    const fs::path* inherited = nullptr, const fs::path& program = UEFI_HOST_BINARY) {
  const ScratchFolder files("run");
  std::ofstream(files.path() / "in", std::ios::binary) << input;
  // The read end is closed before uefi-host starts, so its first write finds no reader.
  int outputPipe[2] = {-1, -1};
  if (closedOutput) {
    EXPECT_EQ(pipe(outputPipe), 0);
    close(outputPipe[0]);
  }
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = open((files.path() / "in").c_str(), O_RDONLY);
    const int out = closedOutput ? outputPipe[1] : open((files.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    const int err = open((files.path() / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (inherited) {
      const int file = open(inherited->c_str(), O_RDWR);
      dup2(file, 7);
      dup2(file, 20);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (closedOutput) close(outputPipe[1]);
  // The session is looked at while uefi-host is a zombie not yet reaped, so that its number, the session's,
  // cannot have become another test's session meanwhile. What is left behind stays: one still ending of a
  // kill it was sent (a grandchild of a wrapper's) is given some time to be gone.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::vector<pid_t> left = ProcessesInSession(child);
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !left.empty() && std::chrono::steady_clock::now() < until; left = ProcessesInSession(child)) {
    usleep(1000);
  }
  for (const pid_t process : left) kill(process, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(files.path() / "out"), Slurp(files.path() / "err"), left};
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class Sandbox : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / "Hostile.efi", volume_.path() / "Hostile.efi");
    fs::copy_file(fs::path(EFI_IMAGES_DIR) / "Recite.efi", volume_.path() / "Recite.efi");
  }

  std::vector<std::string> Options(const char* timeout = "0.2") const {
    return {"--timeout", timeout, "--volume", volume_.path().string()};
  }

  // The command line that makes the hostile image misbehave, leaving its
  // files, were it not confined, in a folder beside the volume; it prints
  // `first` as a line before, when given.
  std::string Hostile(const std::string& misbehaviour, const std::string& first = "") const {
    return "hostile.efi " + misbehaviour + " \"" + outside_.path().string() + "\"" +
           (first.empty() ? "" : " " + first) + "\n";
  }

  // As a confined image leaves the folder beside the volume.
  bool NothingOutside() const { return fs::is_empty(outside_.path()); }

  ScratchFolder volume_{"volume"};
  ScratchFolder outside_{"outside"};
};

TEST_F(Sandbox, AMisbehavingCommandEndsAloneAndTheNextRunsAsIfItHadNot) {
  struct Row {
    const char* misbehaviour;
    // A pattern for its line on stderr, after "uefi-host: hostile.efi "; none
    // for an image whose line ends as any line may, `before` then being all of stderr.
    std::string report;
    const char* timeout = "0.2";  // seconds: long enough for what the row's image does before it misbehaves
    std::string before = "";      // a pattern for the lines on stderr ahead of its report
    // A pattern for the image's status on stderr: Aborted after a report, unless given.
    std::string status = "";
  };
  const std::string offset = "hostile\\.efi\\+0x[0-9A-F]+";
  const std::string forged = "sent a report without its job's token, one that image code wrote";
  const std::string hardTimer =
      "stopped: still running after 0\\.2 s and out of reach of its own timer, "
      "killed by the hard timer";
  const std::string notFound = std::string("Not Found \\(") + kNotFound + "\\)";
  const Row rows[] = {
    {"chmod-output", "stopped: SIGSYS \\(forbidden system call fchmod\\) at " + offset},
    // Descriptors: only the volume's files are read, moved in, or changed through one, never the
    // volume folder's own, and none the user's shell left open reaches the worker.
    {"rewind-output",
     std::string("stopped: SIGSYS \\(forbidden system call ") + EFI_BY_WIDTH("_llseek", "lseek") + "\\) at " + offset},
    {"read-output", "stopped: SIGSYS \\(forbidden system call read\\) at " + offset},
    {"chmod-volume", "stopped: SIGSYS \\(forbidden system call fchmod\\) at " + offset},
    // Opened anew, the folder is a directory of the volume to any filter: the supervisor puts its mode back.
    {"chmod-volume-reopened", "stopped: its worker process exited with status 0 without a report", "0.2",
     "uefi-host: hostile\\.efi changed the volume folder's mode to 0000: put back to 0[0-7]{3}\n"},
    {"inherited-files", "stopped: SIGSYS \\(forbidden system call fchmod\\) at " + offset},
#if !defined(HOST_ADDRESS_SANITIZER)
    // Nothing beyond the volume is seen by path: its root is the worker's. A sanitized build reads
    // /proc/self/maps, so its worker keeps the root it had.
    {"statx-outside", "", "0.2", "", notFound},
    {"fstatat-outside", "", "0.2", "", notFound},
    {"readlink-proc", "", "0.2", "", notFound},
    {"stat-cwd", "", "0.2", "", notFound},
#endif
    {"chmod-output-copy",
     std::string("stopped: SIGSYS \\(forbidden system call ") + EFI_BY_WIDTH("fcntl64", "fcntl") + "\\) at " + offset},
    {"truncate-output", std::string("stopped: SIGSYS \\(forbidden system call ") +
                            EFI_BY_WIDTH("ftruncate64", "ftruncate") + "\\) at " + offset},
    {"overwrite-output", "stopped: SIGSYS \\(forbidden system call pwrite64\\) at " + offset},
    {"touch-outside", "stopped: SIGSYS \\(forbidden system call utimensat\\) at " + offset},
    {"execve", "stopped: SIGSYS \\(forbidden system call execve\\) at " + offset},
    {"socket", "stopped: SIGSYS \\(forbidden system call socket\\) at " + offset},
    {"fork", "stopped: SIGSYS \\(forbidden system call fork\\) at " + offset},
    {"clone-as-line-worker", "stopped: SIGSYS \\(forbidden system call clone\\) at " + offset},
    {"dup3-as-line-worker", "stopped: SIGSYS \\(forbidden system call dup3\\) at " + offset},
    // ioctl asks only whether a descriptor is a terminal, rt_sigaction changes only the fault signals.
    {"push-terminal-input", "stopped: SIGSYS \\(forbidden system call ioctl\\) at " + offset},
    {"ignore-alarm", "stopped: SIGSYS \\(forbidden system call rt_sigaction\\) at " + offset},
#if defined(__x86_64__)
    {"i386-call", "stopped: its worker process was killed by SIGSYS"},
#else
    {"x86-64-call", "stopped: its worker process was killed by SIGSYS"},
#endif
    {"exit-group", "stopped: its worker process exited with status 0 without a report"},
    {"raise-sigpipe", "stopped: its worker process was killed by SIGPIPE"},
    {"forge-report", "stopped: its worker process " + forged},
    {"forge-end", "stopped: its worker process " + forged},
    {"flood-report", "stopped: its worker process sent more than 16 MiB as its report"},
    {"poison-tables", "stopped: SIGSEGV \\(invalid access to 0x10\\) at 0x10 in the host"},
    {"patch-host", "stopped: SIGILL \\(invalid instruction\\) at 0x[0-9A-F]+ in the host"},
    {"pool-overrun", "wrote past the pool block it got at 0x[0-9A-F]+ \\(16 bytes\\)"},
    {"pool-underrun", "wrote before the pool block it got at 0x[0-9A-F]+ \\(16 bytes\\)"},
    {"use-after-free", "wrote to the pool block at 0x[0-9A-F]+ \\(32 bytes\\) after it was freed"},
    {"double-free", "freed the pool block at 0x[0-9A-F]+ \\(32 bytes\\) twice"},
    // Its child is named, and its own free of the block goes through.
    {"free-parents-pool",
     "freed the pool block at 0x[0-9A-F]+ \\(32 bytes\\) of hostile\\.efi, an image that started it"},
    {"huge-pool", "stopped: SIGSEGV \\(invalid access to 0x0\\) at " + offset},
    {"eat-pool", "stopped: SIGSEGV \\(invalid access to 0x0\\) at " + offset, "20"},
    {"set-ac", "returned with the AC flag set"},
    {"unmask-x87", "returned with the x87 control word 0x340 in place of 0x[0-9A-F]+"},
    // The flags arithmetic sets are no changed state; its rounding and masks are.
    {"inexact-float", ""},
    {"round-down", "returned with MXCSR 0x3[0-9A-F]{3} in place of 0x1[0-9A-F]{3}"},
    {"unmask-sse", "returned with MXCSR 0x[0-9A-F]{1,2} in place of 0x1F[0-9A-F]{2}"},
#if defined(__x86_64__)
    // A selector in FS moves the thread pointer, which the host's C library reads.
    {"load-fs", "returned with FS 0x2B in place of 0x0, the FS base 0x0 in place of 0x[0-9A-F]+"},
    // The base itself is checked, whatever the selector says.
    {"move-fs-base", "returned with the FS base 0x0 in place of 0x[0-9A-F]+"},
    {"move-fs-base-and-spin", "stopped: SIGALRM \\(still running after 0\\.2 s\\) at " + offset},
#else
    {"clear-gs", "returned with GS 0x0 in place of 0x[0-9A-F]+"},
#endif
    {"block-alarm", hardTimer},
    {"disarm-timer", hardTimer},
    // The mask its child left is put back: the parent's own time still runs out. (Should the child's
    // start take all of it, the child, or its start, is stopped in its place, and its parent with it.)
    {"spin-after-masking-child",
     "stopped: SIGALRM \\(still running after 2 s\\) at (its call of Shell\\.Execute|" + offset + ")", "2",
     "(uefi-host: hostile\\.efi (returned with the signal mask changed|stopped: SIGALRM \\(still running after 2 "
     "s\\) at " +
         offset + ")\n)?"},
    // The machine's RAM runs out, never the host's memory.
    {"eat-pages", "", "20", "", std::string("Out of Resources \\(") + kOutOfResources + "\\)"},
    // The time may run out in its own loop, or in the child it started last, whose time ends with its parent's.
    // What the worker hands on is read by its place: no text is taken for a word of its own.
    {"state-words", ""},
    // What it cannot read back is dropped, and the next line runs on the state before it.
    {"poison-state",
     "stopped: its worker process handed on a shell state that does not parse \\(line [0-9]+ is not "
     "a setting of the shell state\\)"},
#if !defined(HOST_ADDRESS_SANITIZER)
    // The host's own memory runs out under its address-space limit, which a sanitized worker has none of.
    {"deep-execute-long", "", "10",
     "uefi-host: hostile\\.efi: Out of Resources \\(" + std::string(kOutOfResources) + "\\)\n"},
#endif
    {"re-execute", "stopped: SIGALRM \\(still running after 0\\.2 s\\) at (its call of Shell\\.Execute|" + offset + ")",
     "0.2",
     "(uefi-host: recite\\.efi stopped: SIGALRM \\(still running after 0\\.2 s\\) at recite\\.efi\\+0x[0-9A-F]+\n)?"},
  };
  const std::string next = "recite.efi a b\n";
  const Outcome alone = RunUefiHost(Options(), next);
  ASSERT_EQ(alone.exit, 0) << alone.err;
  const std::set<std::string> volumeBefore = Listing(volume_.path());
  const fs::perms volumeMode = fs::status(volume_.path()).permissions();
  // A file of the user's, beyond the volume, that every row's uefi-host inherits.
  const ScratchFolder users("users");
  const fs::path usersFile = users.path() / "open.txt";
  std::ofstream(usersFile) << "the user's\n";
  const fs::perms usersMode = fs::status(usersFile).permissions();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.misbehaviour);
    const Outcome outcome = RunUefiHost(Options(row.timeout), Hostile(row.misbehaviour) + next, false, &usersFile);
    EXPECT_EQ(outcome.exit, 0) << "the last command succeeded";
    const std::string status = !row.status.empty()  ? row.status
                               : row.report.empty() ? ""
                                                    : std::string("Aborted \\(") + kAborted + "\\)";
    const std::string err = row.before + (row.report.empty() ? "" : "uefi-host: hostile\\.efi " + row.report + "\n") +
                            (status.empty() ? "" : "uefi-host: hostile\\.efi: " + status + "\n");
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(err))) << outcome.err;
    EXPECT_EQ(fs::status(volume_.path()).permissions(), volumeMode);
    EXPECT_EQ(Slurp(usersFile), "the user's\n");
    EXPECT_EQ(fs::status(usersFile).permissions(), usersMode);
    // Only the re-executing image prints, its child's lines.
    if (std::string(row.misbehaviour) == "re-execute") {
      EXPECT_TRUE(outcome.out.ends_with(alone.out)) << outcome.out.substr(outcome.out.size() - 200);
    } else {
      EXPECT_EQ(outcome.out, alone.out);
    }
    EXPECT_TRUE(outcome.leftBehind.empty()) << outcome.leftBehind.size() << " processes left behind";
    EXPECT_TRUE(NothingOutside());
    EXPECT_EQ(Listing(volume_.path()), volumeBefore);
  }
}

TEST_F(Sandbox, NothingBeyondTheVolumeCanBeRead) {
  const Outcome outcome = RunUefiHost(Options(), Hostile("read-outside"));
  if (outcome.err.find("Landlock is not available") != std::string::npos) GTEST_SKIP() << outcome.err;
  EXPECT_EQ(outcome.exit, 1);
  EXPECT_EQ(outcome.err, std::string("uefi-host: hostile.efi: Access Denied (") + kAccessDenied + ")\n");
}

TEST_F(Sandbox, NothingBeyondTheVolumeCanBeWritten) {
  struct Row {
    const char* volume;
    std::vector<std::string> options;
    std::string err;  // a pattern
  };
  const Row rows[] = {
      {"read-only",
       {"--read-only"},
       "uefi-host: hostile\\.efi stopped: SIGSYS \\(forbidden system call openat\\) at hostile\\.efi\\+0x[0-9A-F]+\n"
       "uefi-host: hostile\\.efi: Aborted \\(" +
           std::string(kAborted) + "\\)\n"},
      {"writable", {}, "uefi-host: hostile\\.efi: Access Denied \\(" + std::string(kAccessDenied) + "\\)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.volume);
    std::vector<std::string> arguments = Options();
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const Outcome outcome = RunUefiHost(arguments, Hostile("create-file"));
    if (outcome.err.find("Landlock is not available") != std::string::npos) GTEST_SKIP() << outcome.err;
    EXPECT_EQ(outcome.exit, 1);
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(row.err))) << outcome.err;
    EXPECT_TRUE(NothingOutside());
  }
}

// Every name below the folder but the images, with a file's contents.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".efi") continue;
    const std::string name = fs::relative(entry.path(), folder);
    tree[name] = entry.is_symlink() ? "a link" : entry.is_directory() ? "a directory" : Slurp(entry.path());
  }
  return tree;
}

// The probes see the volume, its files and the variables inside a confined
// worker as they do in an unconfined one: every call they make is admitted.
TEST(SandboxedServices, TheVolumeFilesAndVariablesAreAsUnconfined) {
  const auto probesVolume = [](const ScratchFolder& scratch) {
    const fs::path volume = scratch.path() / "vol";
    fs::create_directories(volume / "Data");
    std::ofstream(scratch.path() / "secret.txt") << "secret";
    std::ofstream(volume / "Data" / "Hello.txt") << "hello, volume";
    std::ofstream(volume / "Data" / "b.bin");
    fs::create_symlink("Data/Hello.txt", volume / "inside");
    fs::create_symlink("../secret.txt", volume / "outside");
    fs::create_symlink(scratch.path() / "secret.txt", volume / "absolute");
    for (const char* image : {"FileProbe.efi", "VolumeProbe.efi", "VariableProbe.efi"}) {
      fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / image, volume / image);
    }
    return volume;
  };
  const std::string lines = "fileprobe\nvolumeprobe a\nvariableprobe\nvariableprobe\n";
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    const ScratchFolder confinedFiles("confined"), unconfinedFiles("unconfined");
    const fs::path confinedVolume = probesVolume(confinedFiles), unconfinedVolume = probesVolume(unconfinedFiles);
    std::vector<std::string> confined{"--volume", confinedVolume.string()};
    std::vector<std::string> unconfined{"--no-sandbox", "--volume", unconfinedVolume.string()};
    if (readOnly) {
      confined.push_back("--read-only");
      unconfined.push_back("--read-only");
    }
    const Outcome inWorker = RunUefiHost(confined, lines);
    const Outcome free = RunUefiHost(unconfined, lines);
    EXPECT_EQ(inWorker.exit, 0);
    // Each variableprobe's authenticated write is said, and nothing else.
    const std::string authenticated =
        "uefi-host: variableprobe.efi wrote the variable ProbeNew with authenticated "
        "access, which this platform cannot verify: EFI_UNSUPPORTED\n";
    EXPECT_EQ(inWorker.err, authenticated + authenticated);
    EXPECT_EQ(inWorker.err, free.err);
    EXPECT_EQ(inWorker.out, free.out);
    EXPECT_NE(inWorker.out.find("Get ProbeGone no room 80000005 4 0 attr 2 size 4 gone\r\n"), std::string::npos)
        << "the second command line sees what the first set, volatile or not";
    EXPECT_EQ(Tree(confinedVolume), Tree(unconfinedVolume));
    EXPECT_EQ(Slurp(confinedFiles.path() / "secret.txt"), "secret");
  }
}

// What a user expects to outlive a typed line passes from worker to worker,
// confined or not alike: a worker that dies hands on what it was given, a
// script runs whole in one worker, redirection writes its files, exit ends the run.
TEST(SandboxedShell, WhatTheShellKeepsPassesFromWorkerToWorker) {
  const auto shellVolume = [](const ScratchFolder& scratch) {
    const fs::path volume = scratch.path() / "vol";
    fs::create_directories(volume / "sub");
    fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / "Hostile.efi", volume / "Hostile.efi");
    fs::copy_file(fs::path(EFI_IMAGES_DIR) / "Recite.efi", volume / "Recite.efi");
    std::ofstream(volume / "sub" / "run.nsh")
        << "@echo -off\nset -v inscript yes\nrecite.efi x 2> err.txt\nexit /b 3\n";
    return volume;
  };
  // The hostile image is given the folder beside the volume.
  const auto lines = [](const fs::path& beside) {
    return "set -v kept before\ncd sub\nset -v kept lost | hostile.efi exit-group " + beside.string() +
           "\necho %kept%\ncd\nrecite.efi a \"b c\" > out.txt\necho more >>a log.txt\ntype out.txt\nrun.nsh\n"
           "echo %lasterror% %inscript%\nexit 5\necho never\n";
  };
  const auto wide = [](std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) bytes += {c, '\0'};
    return bytes;
  };
  const std::map<std::string, std::string> tree = {
      {"sub", "a directory"},
      {"sub/err.txt", wide("")},
      {"sub/log.txt", "more\r\n"},
      {"sub/out.txt", wide("FS0:\\recite.efi\r\na\r\nb c\r\n")},
      {"sub/run.nsh", "@echo -off\nset -v inscript yes\nrecite.efi x 2> err.txt\nexit /b 3\n"},
  };
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "unconfined");
    const ScratchFolder files("shell");
    const fs::path volume = shellVolume(files);
    std::vector<std::string> arguments{"--volume", volume.string()};
    if (!confined) arguments.push_back("--no-sandbox");
    const Outcome outcome = RunUefiHost(arguments, lines(files.path()));
    EXPECT_EQ(outcome.exit, 5) << outcome.err;
    EXPECT_EQ(outcome.out,
              "before\r\nFS0:\\sub\r\nFS0:\\recite.efi\r\na\r\nb c\r\n\r\nFS0:\\recite.efi\r\nx\r\n0x3 yes\r\n");
    EXPECT_EQ(outcome.err,
              "uefi-host: hostile.efi stopped: its worker process exited with status 0 without a report\n"
              "uefi-host: set: " +
                  host::statusText(EFI_ABORTED) +
                  "\n"
                  "uefi-host: run.nsh: Warning Write Failure (0x3)\n");
    EXPECT_EQ(Tree(volume), tree);
    EXPECT_TRUE(outcome.leftBehind.empty());
  }
}

// The boot services' images inside a confined worker as in an unconfined one:
// Stall's and the waits' sleeps, the pages' mappings and LoadImage's reads are
// admitted; the keys go on from one command line's worker to the next; and a
// reset ends the run from inside its worker.
TEST(SandboxedServices, TheBootServicesAreAsUnconfined) {
  const std::string lines =
      "bootmisc.efi\npagesmap.efi\nevents.efi\nevents.efi keys\nevents.efi keys\nconsolemodes.efi\n"
      "protocols.efi\nloadstart.efi\nimageexit.efi parent\nunprovided.efi\nreset.efi why\nbootmisc.efi\n";
  const std::vector<std::string> options{"--volume", EFI_TEST_IMAGES_DIR, "--keys", "aqbq"};
  std::vector<std::string> unconfined{"--no-sandbox"};
  unconfined.insert(unconfined.end(), options.begin(), options.end());
  const Outcome inWorker = RunUefiHost(options, lines);
  const Outcome free = RunUefiHost(unconfined, lines);
  EXPECT_EQ(inWorker.out, free.out);
  EXPECT_EQ(inWorker.err, free.err);
  EXPECT_EQ(inWorker.exit, free.exit);
  EXPECT_EQ(inWorker.exit, 1);
  EXPECT_NE(inWorker.out.find("key 0x0 0x0 0x71\r\nkey 0x0 0x0 0x62\r\nkey 0x0 0x0 0x71\r\n"), std::string::npos)
      << "the second command line reads the keys the first left";
  const std::regex stall("Stall\\(1000\\) 0x0\r\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(inWorker.out.begin(), inWorker.out.end(), stall), {}), 1)
      << "the line after the reset ran";
  const std::string deviceError = EFI_BY_WIDTH("0x80000007", "0x8000000000000007");
  EXPECT_TRUE(
      inWorker.err.ends_with("uefi-host: reset.efi called RuntimeServices.ResetSystem (EfiResetShutdown, "
                             "Device Error (" +
                             deviceError +
                             "), u\"fan failed\"): the run ends\n"
                             "uefi-host: reset.efi: Device Error (" +
                             deviceError + ")\n"))
      << inWorker.err;
  EXPECT_EQ(inWorker.err.find("SIGSYS"), std::string::npos) << inWorker.err;
}

// A worker started with a descriptor beyond those the supervisor gives it
// (standard streams, job, report, page) refuses to run: whatever it was
// would reach image code. With only those, it goes on (here to a job that
// does not decode), as it does unconfined, where image code reaches all anyway.
TEST(SandboxedWorker, RefusesToRunHoldingADescriptorItWasNotGiven) {
  const fs::path worker =
      fs::path(UEFI_HOST_WORKER_DIR) / EFI_BY_WIDTH("uefi-host-worker-ia32", "uefi-host-worker-x64");
  const ScratchFolder files("worker");
  const auto run = [&](bool extra, bool confined = true) {
    const pid_t child = fork();
    if (child == 0) {
      // Above every number given, so that giving them closes neither.
      const int none = fcntl(open("/dev/null", O_RDWR), F_DUPFD, 50);
      const int err = fcntl(open((files.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), F_DUPFD, 50);
      // As the supervisor starts a ready worker: the page and the channel to it.
      for (const int fd : {0, 1, 5, 6}) dup2(none, fd);
      dup2(err, 2);
      close_range(3, 4, 0);
      close_range(7, ~0U, 0);
      if (extra) dup2(0, 9);
      if (confined) execl(worker.c_str(), worker.c_str(), "--volume", files.path().c_str(), nullptr);
      execl(worker.c_str(), worker.c_str(), "--no-sandbox", "--volume", files.path().c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return Slurp(files.path() / "err");
  };
  EXPECT_EQ(run(true), "uefi-host: the worker holds descriptor 9, which it was not given: it does not run\n");
  EXPECT_EQ(run(false).find("descriptor"), std::string::npos);
  // Unconfined, as under valgrind, which holds descriptors of its own.
  EXPECT_EQ(run(true, false).find("descriptor"), std::string::npos);
}

// A worker program that runs the real worker as a child of its own and then
// exits 3 (a script in place of the worker beside a copy of uefi-host): its
// line workers would be nobody's to wait for and stop, so no line runs, and
// the run ends with one line saying why and nothing left behind.
TEST_F(Sandbox, AWorkerRunByAWrapperServesNoLine) {
  const ScratchFolder installed("installed");
  const fs::path supervisor = installed.path() / "bin" / "uefi-host";
  const fs::path workers = supervisor.parent_path() /
                           fs::path(UEFI_HOST_WORKER_DIR).lexically_relative(fs::path(UEFI_HOST_BINARY).parent_path());
  fs::create_directories(workers);
  fs::copy_file(UEFI_HOST_BINARY, supervisor);
  for (const auto& worker : fs::directory_iterator(UEFI_HOST_WORKER_DIR)) {
    const fs::path script = workers / worker.path().filename();
    std::ofstream(script) << "#!/bin/sh\n'" << worker.path().string() << "' \"$@\"\nexit 3\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  const Outcome outcome = RunUefiHost(Options(), "recite.efi a\n", false, nullptr, supervisor);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, std::string("uefi-host: the ready ") +
                             EFI_BY_WIDTH("uefi-host-worker-ia32", "uefi-host-worker-x64") +
                             " forked a line worker that is not uefi-host's child: the worker must be the program "
                             "uefi-host starts, not a child of it\n");
  EXPECT_EQ(outcome.exit, 2);
  EXPECT_TRUE(outcome.leftBehind.empty());
}

// The reading end is closed before the first command can be seen, so its first write to stdout
// meets a broken pipe.
TEST_F(Sandbox, AClosedOutputEndsTheRunQuietly) {
  const Outcome outcome = RunUefiHost(Options(), "recite.efi a\nrecite.efi b\n", true);
  // An ordinary exit with status 128 + 13 = 141, as a shell would report the signal. Had the
  // signal killed uefi-host itself, RunUefiHost would have given -1.
  EXPECT_EQ(outcome.exit, 128 + SIGPIPE);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.leftBehind.empty());
}

// What a command printed before its worker was killed or ended outside the
// platform's control is in the output file, though the worker never got to a
// flush of its own: the text was the supervisor's once written.
TEST_F(Sandbox, TextWrittenBeforeTheWorkerIsKilledIsKept) {
  for (const char* misbehaviour : {"block-alarm", "exit-group", "raise-sigpipe"}) {
    SCOPED_TRACE(misbehaviour);
    const Outcome outcome = RunUefiHost(Options(), Hostile(misbehaviour, "before") + "recite.efi a b\n");
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "before\r\nFS0:\\recite.efi\r\na\r\nb\r\n");
  }
}

// A line written reaches a pipe while the image that wrote it still runs (here
// for ever, out of reach of its own timer), and killing the run then leaves it read.
TEST_F(Sandbox, TextReachesAPipeWhileTheImageRuns) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const ScratchFolder files("pipe");
  std::ofstream(files.path() / "in") << Hostile("block-alarm", "first");
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = open((files.path() / "in").c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(output[1], 1);
    close(output[0]);
    std::vector<std::string> arguments = Options("100");
    std::vector<char*> argv{const_cast<char*>(UEFI_HOST_BINARY)};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(UEFI_HOST_BINARY, argv.data());
    _exit(127);
  }
  close(output[1]);
  const std::string expected = "first\r\n";
  std::string read;
  // A wait that only a platform holding the text back would use up.
  pollfd readable{output[0], POLLIN, 0};
  while (read.size() < expected.size() && poll(&readable, 1, 60'000) == 1) {
    char buffer[256];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    read.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the image still runs";
  EXPECT_EQ(read, expected);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  close(output[0]);
  for (const pid_t left : ProcessesInSession(child)) kill(left, SIGKILL);
}

// A reader that stops reading (it holds the pipe and never empties it) holds
// no image past its time: the image, waiting in OutputString for room that
// never comes, is killed at the hard limit, and once the reader has taken
// nothing for a while more the run ends as with a closed output, nothing left
// behind; stderr, where it is read, says both.
TEST_F(Sandbox, AReaderThatStopsReadingHoldsNoImagePastItsTime) {
  for (const bool errorsUnread : {false, true}) {
    SCOPED_TRACE(errorsUnread ? "standard output and error unread" : "standard output unread");
    int unread[2];
    ASSERT_EQ(pipe(unread), 0);
    const ScratchFolder files("unread");
    std::ofstream(files.path() / "in") << Hostile("flood-console") << "recite.efi never\n";
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      dup2(open((files.path() / "in").c_str(), O_RDONLY), 0);
      dup2(unread[1], 1);
      dup2(errorsUnread ? unread[1] : open((files.path() / "err").c_str(), O_WRONLY | O_CREAT, 0600), 2);
      close(unread[0]);
      close(unread[1]);
      std::vector<std::string> arguments = Options("0.5");
      std::vector<char*> argv{const_cast<char*>(UEFI_HOST_BINARY)};
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(UEFI_HOST_BINARY, argv.data());
      _exit(127);
    }
    close(unread[1]);
    // Its session is looked at before it is reaped, as RunUefiHost does; a
    // run that does not end by itself is stopped long after it should have.
    siginfo_t ended{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0 &&
           std::chrono::steady_clock::now() < until) {
      usleep(10'000);
    }
    EXPECT_EQ(ended.si_pid, child) << "still running with its output unread";
    const std::vector<pid_t> left = ProcessesInSession(child);
    for (const pid_t process : left) kill(process, SIGKILL);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(unread[0]);
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) << status;
    if (!errorsUnread) {
      EXPECT_EQ(Slurp(files.path() / "err"),
                "uefi-host: hostile.efi stopped: still running after 0.5 s with its output waiting for a reader that "
                "took none, killed by the hard timer\n"
                "uefi-host: standard output took nothing for 5 s: the run ends\n");
    }
  }
}

// On a terminal, image code reads nothing the user types: standard output
// and error are the terminal opened for writing only, and the worker holds no
// descriptor that reads it (the supervisor carries keys to the platform).
// What the user typed ahead stays unread. The filter refuses any read below
// the volume's files besides; unconfined, every descriptor the worker holds
// there is read and none gives a byte.
TEST_F(Sandbox, ATerminalIsNotReadByImageCode) {
  struct Row {
    std::vector<std::string> options;
    const char* misbehaviour;
    std::string report;  // a pattern
  };
  const std::string refused =
      "uefi-host: hostile\\.efi stopped: SIGSYS \\(forbidden system call read\\) at "
      "hostile\\.efi\\+0x[0-9A-F]+\n"
      "uefi-host: hostile\\.efi: Aborted \\(" +
      std::string(kAborted) + "\\)\n";
  const std::string denied = "uefi-host: hostile\\.efi: Access Denied \\(" + std::string(kAccessDenied) + "\\)\n";
  const Row rows[] = {
      {{}, "read-output", refused},
      {{}, "read-typed", refused},
      {{"--no-sandbox"}, "read-output", denied},
      {{"--no-sandbox"}, "read-typed", denied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.options.empty() ? "confined " : "unconfined ") + row.misbehaviour);
    std::vector<std::string> arguments = Options();
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const std::string line = Hostile(row.misbehaviour);
    arguments.push_back(line.substr(0, line.size() - 1));
    const auto outcome =
        terminal::RunOnTerminal(arguments, {}, {.ahead = "typed ahead\n", .onceRaw = "", .signalOnceRaw = 0});
    EXPECT_EQ(outcome.exit, 1);
    EXPECT_TRUE(std::regex_search(outcome.bytes, std::regex(row.report))) << outcome.bytes;
    EXPECT_EQ(outcome.unread, "typed ahead\n");
    EXPECT_TRUE(NothingOutside());
  }
}

}  // namespace
