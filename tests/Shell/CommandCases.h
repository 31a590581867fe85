// What the shell's command tests share: lines as the console shows them, the
// text one command line printed, and a table of cases, each run on a fresh
// volume and platform, whose whole console text and last status are compared.
#ifndef TESTS_SHELL_COMMAND_CASES_H_
#define TESTS_SHELL_COMMAND_CASES_H_

#include "Common/ScratchVolume.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace apps {

// Each line as the console shows it, a line break after each.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// What `line` printed on ConOut; the line must run.
inline std::string Printed(host::Platform& platform, std::u16string_view line) {
  const std::size_t before = platform.consoleText(host::ConsoleId::ConOut).size();
  const auto status = platform.runCommandLine(line);
  EXPECT_TRUE(status) << "the line did not run: " << status.error();
  return platform.consoleText(host::ConsoleId::ConOut).substr(before);
}

// One line, or several run in order.
struct CommandLines {
  CommandLines(const char16_t* line) : lines{line} {}
  CommandLines(std::u16string line) : lines{std::move(line)} {}
  CommandLines(std::initializer_list<std::u16string> several) : lines(several) {}
  std::vector<std::u16string> lines;
};

struct CommandCase {
  const char* what;
  CommandLines lines;
  std::string conOut;  // the whole console text of the case
  EFI_STATUS status;   // of the last line
};

struct CaseVolume {
  std::function<void(ScratchVolume&)> fill = [](ScratchVolume&) {};
  // Dated files and the fixture clock, so that what ls and date print is fixed.
  bool dated = false;
  // What must hold of the volume after each case.
  std::function<void(const ScratchVolume&)> check = [](const ScratchVolume&) {};
};

// Each case on a fresh volume and platform: its lines run, each must run, and
// the console text and the last line's status are what the case says.
inline void RunCases(std::span<const CommandCase> cases, const CaseVolume& setUp = {}) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchVolume volume;
    setUp.fill(volume);
    auto platform = setUp.dated ? volume.dateAll().datedPlatform() : volume.platform();
    ASSERT_TRUE(platform);
    std::expected<EFI_STATUS, std::string> status = EFI_SUCCESS;
    for (const auto& line : c.lines.lines) {
      status = platform->runCommandLine(line);
      ASSERT_TRUE(status) << "the line did not run: " << status.error();
    }
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), c.conOut);
    setUp.check(volume);
  }
}

inline void RunCases(std::initializer_list<CommandCase> cases, const CaseVolume& setUp = {}) {
  RunCases(std::span(cases.begin(), cases.size()), setUp);
}

}  // namespace apps

#endif
