// The consoles on a terminal: SetAttribute, ClearScreen, SetCursorPosition
// and EnableCursor drawn as the control sequences a firmware terminal console
// sends, text only where NO_COLOR or --console plain says so, and --lf line ends.
#include "PseudoTerminal.h"

#include <gtest/gtest.h>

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
std::vector<std::string> Sequences(const std::string &bytes) {
  std::vector<std::string> found;
  const std::regex sequence("\x1b\\[[0-9;?]*[A-Za-z]");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), sequence); it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

std::string WithoutSequences(const std::string &bytes) {
  return std::regex_replace(bytes, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

// What ConsoleModes.efi does to the screen, in order, and the terminal put back at its end.
const std::vector<std::string> kDrawn = {
    "\x1b[2J", "\x1b[1;1H",  // SetMode(2)
    "\x1b[31;100H",          // SetCursorPosition(99, 30)
    "\x1b[2J", "\x1b[1;1H",  // SetMode(0)
    "\x1b[2J", "\x1b[1;1H",  // ClearScreen
    "\x1b[25;80H",           // SetCursorPosition(79, 24)
    "\x1b[2J", "\x1b[1;1H",  // ClearScreen
    "\x1b[0;1;37;44m",       // SetAttribute(0x1F): bright white on blue
    "\x1b[0;37;40m",         // SetAttribute(0x07): light gray on black
    "\x1b[?25l", "\x1b[?25h",  // EnableCursor(FALSE), EnableCursor(TRUE)
    "\x1b[0m", "\x1b[?25h",  // the run's end
};

TEST(TerminalConsole, DrawsOnATerminalUnlessToldNotTo) {
  struct Row {
    const char *name;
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
  for (const Row &row : rows) {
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
  const auto run = [&](const std::string &options, const std::string &line) {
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

}  // namespace
