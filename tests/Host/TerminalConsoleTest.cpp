// The consoles on a terminal: SetAttribute, ClearScreen, SetCursorPosition
// and EnableCursor drawn as the control sequences a firmware terminal console
// sends, text only where NO_COLOR or --console plain says so, --lf line ends,
// and the keys typed there, escape sequences included, as firmware gives them.
#include "Firmware/TerminalKeys.h"
#include "PseudoTerminal.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string kTestImages = EFI_TEST_IMAGES_DIR;

// Every control sequence in the bytes, in order.
std::vector<std::string> Sequences(const std::string& bytes) {
  std::vector<std::string> found;
  const std::regex sequence("\x1b\\[[0-9;?]*[A-Za-z]");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), sequence); it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

std::string WithoutSequences(const std::string& bytes) {
  return std::regex_replace(bytes, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

// What ConsoleModes.efi does to the screen, in order, and the terminal put back at its end.
const std::vector<std::string> kDrawn = {
    "\x1b[2J",         "\x1b[1;1H",  // SetMode(2)
    "\x1b[31;100H",                  // SetCursorPosition(99, 30)
    "\x1b[2J",         "\x1b[1;1H",  // SetMode(0)
    "\x1b[2J",         "\x1b[1;1H",  // ClearScreen
    "\x1b[25;80H",                   // SetCursorPosition(79, 24)
    "\x1b[2J",         "\x1b[1;1H",  // ClearScreen
    "\x1b[0;1;37;44m",               // SetAttribute(0x1F): bright white on blue
    "\x1b[0;37;40m",                 // SetAttribute(0x07): light gray on black
    "\x1b[?25l",       "\x1b[?25h",  // EnableCursor(FALSE), EnableCursor(TRUE)
    "\x1b[0m",         "\x1b[?25h",  // the run's end
};

TEST(TerminalConsole, DrawsOnATerminalUnlessToldNotTo) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    bool drawn;
  };
  const Row rows[] = {
      {"a terminal", {}, {}, true},
      {"NO_COLOR", {}, {"NO_COLOR=1"}, false},
      {"an empty NO_COLOR", {}, {"NO_COLOR="}, true},
      {"--console plain", {"--console", "plain"}, {}, false},
      {"--console ansi", {"--console", "ansi"}, {"NO_COLOR=1"}, true},
  };
  const auto plain = terminal::RunOnTerminal({"--console", "plain", "--volume", kTestImages, "consolemodes.efi"});
  ASSERT_EQ(plain.exit, 0) << plain.bytes;
  ASSERT_NE(plain.bytes.find("MaxMode 3 Mode 2\r\n"), std::string::npos) << plain.bytes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), {"--volume", kTestImages, "consolemodes.efi"});
    const auto outcome = terminal::RunOnTerminal(arguments, row.environment);
    EXPECT_EQ(outcome.exit, 0);
    EXPECT_EQ(Sequences(outcome.bytes), row.drawn ? kDrawn : std::vector<std::string>{});
    EXPECT_EQ(WithoutSequences(outcome.bytes), plain.bytes);
  }
}

TEST(TerminalConsole, AnsiAndLineFeedsReachAFileToo) {
  const std::filesystem::path out = testing::TempDir() + "terminal-console-" + std::to_string(getpid());
  const auto run = [&](const std::string& options, const std::string& line) {
    const std::string command = std::string(UEFI_HOST_BINARY) + " " + options + " " + line + " >" + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(Sequences(run("--console ansi --volume " + kTestImages, "consolemodes.efi")), kDrawn);
  EXPECT_EQ(Sequences(run("--volume " + kTestImages, "consolemodes.efi")), std::vector<std::string>{})
      << "a file is no terminal";
  EXPECT_EQ(run("--lf --volume " + std::string(EFI_IMAGES_DIR), "recite.efi a b"), "FS0:\\recite.efi\na\nb\n");
  std::filesystem::remove(out);
}

// Keys typed while an image reads them arrive as its keys, in raw mode, and
// the terminal is put back as the run ends.
TEST(TerminalConsole, KeysTypedReachTheImageInRawMode) {
  const auto outcome =
      terminal::RunOnTerminal({"--volume", kTestImages, "events.efi keys"}, {},
                              {.ahead = "", .onceRaw = "a\x1b[A\x1b[1;5C\x1bOP\x7f\x03\rq", .signalOnceRaw = 0});
  EXPECT_EQ(outcome.exit, 0) << outcome.bytes;
  EXPECT_EQ(WithoutSequences(outcome.bytes),
            "key 0x0 0x0 0x61\r\n"  // a
            "key 0x0 0x1 0x0\r\n"   // Up
            "key 0x0 0x3 0x0\r\n"   // Ctrl+Right
            "key 0x0 0xB 0x0\r\n"   // F1
            "key 0x0 0x0 0x8\r\n"   // DEL, as Backspace
            "key 0x0 0x0 0x3\r\n"   // Ctrl-C, a key like any other
            "key 0x0 0x0 0xD\r\n"   // Enter
            "key 0x0 0x0 0x71\r\n");
  EXPECT_TRUE(outcome.modesPutBack);
}

// Raw mode ends with the line, however it ends: the image stopped by its
// own timer or by the hard timer, or the supervisor ended by a signal while
// the image waits for keys.
TEST(TerminalConsole, TheTerminalIsPutBackHoweverTheLineEnds) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int signal;
    int exit;
  };
  const Row rows[] = {
      {"the image's own timer", {"--timeout", "0.3", "events.efi keys"}, 0, 1},
      {"the hard timer", {"--timeout", "0.2", "hostile.efi keys-then-block-alarm outside"}, 0, 1},
      {"SIGTERM", {"events.efi keys"}, SIGTERM, -1},
      {"SIGINT", {"events.efi keys"}, SIGINT, -1},
      {"SIGHUP", {"events.efi keys"}, SIGHUP, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = {"--volume", kTestImages};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const auto outcome =
        terminal::RunOnTerminal(arguments, {}, {.ahead = "", .onceRaw = "", .signalOnceRaw = row.signal});
    EXPECT_EQ(outcome.exit, row.exit) << outcome.bytes;
    EXPECT_TRUE(outcome.modesPutBack) << outcome.bytes;
  }
}

// The state letter of /proc/PID/stat ('T' when stopped), 0 once it is gone.
char StateOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<pid_t> found;
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; file >> child;) {
    found.push_back(child);
    for (const pid_t below : DescendantsOf(child)) found.push_back(below);
  }
  return found;
}

// What no healthy run comes near: a condition still not met then has failed.
constexpr auto kPatience = std::chrono::seconds(60);

template <class Condition>
bool Await(Condition met) {
  for (const auto until = std::chrono::steady_clock::now() + kPatience; !met();) {
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(1000);
  }
  return true;
}

// Run as a shell with job control runs it, in a process group of its own at
// the front of the terminal, a stop (SIGTSTP, as Ctrl-Z sends at a prompt)
// is the whole run's: the terminal is given back as it was and the workers
// stop too; the continue (as `fg` sends it) takes raw mode again, the workers
// go on, and the image gets the key typed after.
TEST(TerminalConsole, AStoppedRunGivesTheTerminalBackAndTakesItAgainOnContinue) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios settings{};
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~OPOST;
  tcsetattr(slave, TCSANOW, &settings);
  tcgetattr(slave, &settings);
  // The shell: a session leader that waits for its job through the job's stops.
  const pid_t shell = fork();
  if (shell == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(slave, getpid());
      signal(SIGTTOU, SIG_DFL);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      close(master);
      close(slave);
      const char* argv[] = {UEFI_HOST_BINARY, "--volume", kTestImages.c_str(), "events.efi keys", nullptr};
      execv(UEFI_HOST_BINARY, const_cast<char**>(argv));
      _exit(127);
    }
    close(master);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED | WCONTINUED) == job && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
  }
  close(slave);
  const auto raw = [&] {
    termios now{};
    return tcgetattr(master, &now) == 0 && !(now.c_lflag & ICANON);
  };
  const auto putBack = [&] {
    termios now{};
    return tcgetattr(master, &now) == 0 && terminal::SameModes(now, settings);
  };
  std::vector<pid_t> run;
  ASSERT_TRUE(Await([&] { return raw() && (run = DescendantsOf(shell)).size() == 3; }))
      << "the image waits for a key: uefi-host, its ready worker and the line's";
  const pid_t job = run[0];
  const auto allIn = [&](bool stopped) {
    return std::ranges::all_of(run, [&](pid_t pid) { return (StateOf(pid) == 'T') == stopped; });
  };
  kill(job, SIGTSTP);
  EXPECT_TRUE(Await([&] { return allIn(true); })) << "all of the run is stopped";
  EXPECT_TRUE(putBack());
  kill(-job, SIGCONT);
  EXPECT_TRUE(Await([&] { return allIn(false) && raw(); })) << "all of the run goes on, raw";
  ASSERT_EQ(write(master, "q", 1), 1);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);) {
    if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(shell, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << shown;
  EXPECT_NE(WithoutSequences(shown).find("key 0x0 0x0 0x71\r\n"), std::string::npos) << shown;
  EXPECT_TRUE(putBack());
  close(master);
}

TEST(TerminalKeys, EscapeSequencesAreTheKeysFirmwareGives) {
  using host::fw::ConsoleKey;
  const auto scan = [](UINT16 code, UINT32 shift = 0) { return ConsoleKey{{code, 0}, shift}; };
  const auto text = [](CHAR16 unit, UINT32 shift = 0) { return ConsoleKey{{0, unit}, shift}; };
  struct Row {
    std::string bytes;
    bool idle;
    host::fw::ConsoleKeys keys;
    std::string left = "";
  };
  const Row rows[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
       false,
       {scan(SCAN_UP), scan(SCAN_DOWN), scan(SCAN_RIGHT), scan(SCAN_LEFT), scan(SCAN_HOME), scan(SCAN_END)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       false,
       {scan(SCAN_INSERT), scan(SCAN_DELETE), scan(SCAN_PAGE_UP), scan(SCAN_PAGE_DOWN), scan(SCAN_HOME),
        scan(SCAN_END)}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~",
       false,
       {scan(SCAN_F1), scan(SCAN_F4), scan(SCAN_F5), scan(SCAN_F10), scan(SCAN_F12)}},
      {"\x1b[1;2A\x1b[1;5D\x1b[3;3~",
       false,
       {scan(SCAN_UP, EFI_LEFT_SHIFT_PRESSED), scan(SCAN_LEFT, EFI_LEFT_CONTROL_PRESSED),
        scan(SCAN_DELETE, EFI_LEFT_ALT_PRESSED)}},
      {"\x1bx\r\n\x7f\t",
       false,
       {text(u'x', EFI_LEFT_ALT_PRESSED), text(u'\r'), text(u'\r'), text(u'\b'), text(u'\t')}},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", false, {text(u'\u00e9'), text(u'\u20ac'), text(0xFFFD)}},
      {"a\x1b[1;", false, {text(u'a')}, "\x1b[1;"},
      {"a\x1b", false, {text(u'a')}, "\x1b"},
      {"\x1b", true, {scan(SCAN_ESC)}},
      {"\x1b[99~b", false, {text(u'b')}},
      {"\xe2\x82", false, {}, "\xe2\x82"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    std::string bytes = row.bytes;
    EXPECT_EQ(host::fw::takeTerminalKeys(bytes, row.idle), row.keys);
    EXPECT_EQ(bytes, row.left);
  }
}

}  // namespace
