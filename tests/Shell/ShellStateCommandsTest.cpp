// The commands on the shell's state and the clock as a script runs them,
// its whole output compared line by line; the clock stands still so that
// what date and time print is fixed; pause reads its keys from ConIn.
#include "Shell/CommandCases.h"

#include <regex>
#include <string>
#include <vector>

namespace {

using apps::Lines;
using apps::ScratchVolume;

// The part of the message after the command's name, beginning with the closing quote; a test puts
// the opening quote and the name before it.
constexpr const char* kUnknown =
    "' is not recognized as an internal or external command, operable program, or script file.";

// One script carries state from line to line, so the order of its lines matters: an alias must
// exist before it is used or removed, and %lasterror% must directly follow the command it reports
// on.
TEST(ShellStateCommands, AScriptOfAliasesTheClockAndItsArgumentsPrintsWhatTheRealShellPrints) {
  ScratchVolume volume;
  // md works as mkdir for d1, then is removed, so "md d2" is an unknown command. Dates are month
  // first, which is why 13/01/2027 is refused. Setting the zone to -05:00 leaves the clock at
  // 09:05 and changes the offset alone. getmtc counts up by one a call, giving 0 and then 1, and
  // shift moves b into %1 and c into %2.
  volume.file("state.nsh",
              "@echo -off\n"
              "alias md mkdir\n"
              "alias -v ll ls\n"
              "alias md\n"
              "alias ll\n"
              "md d1\n"
              "alias -d md\n"
              "md d2\n"
              "alias -d nothere\n"
              "echo %lasterror%\n"
              "date\n"
              "time\n"
              "timezone\n"
              "date 02/03/2028\n"
              "time 09:05\n"
              "date\n"
              "time\n"
              "timezone -s -05:00\n"
              "time\n"
              "date 13/01/2027\n"
              "stall 1000\n"
              "stall soon\n"
              "getmtc\n"
              "getmtc\n"
              "echo [%1] [%2]\n"
              "shift\n"
              "echo [%1] [%2]\n"
              "pause\n"
              "pause -q\n"
              "echo still here\n"
              "pause\n"
              "echo not reached\n");
  // One key for each pause, in order: x goes on and is shown after the prompt, y is taken by
  // "pause -q", which prints nothing, and q ends the script before its last echo. A pause added to
  // the script needs a key here too.
  auto platform = volume.datedPlatform(u"xyq");
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"state.nsh a b c");
  ASSERT_TRUE(status) << status.error();
  // Alias names are set flush right, ending at column 12, and a '*' in the first column marks one
  // made with -v: ten spaces and "md", or the star, nine spaces and "ll".
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), Lines({"          md:mkdir",
                                                                   "*         ll:ls",
                                                                   std::string("'md") + kUnknown,
                                                                   "alias: Alias not found - 'nothere'",
                                                                   "0xE",
                                                                   "01/01/2027",
                                                                   "14:42:00 (UTC+00:00)",
                                                                   "UTC+00:00",
                                                                   "02/03/2028",
                                                                   "09:05:00 (UTC+00:00)",
                                                                   "09:05:00 (UTC-05:00)",
                                                                   "date: Invalid argument - '13/01/2027'",
                                                                   "stall: Invalid argument - 'soon'",
                                                                   "0",
                                                                   "1",
                                                                   "[a] [b]",
                                                                   "[b] [c]",
                                                                   "Enter 'q' to quit, any other key to continue: x",
                                                                   "still here",
                                                                   "Enter 'q' to quit, any other key to continue: q"}));
  // The folders show what the console cannot: mkdir prints nothing, so d1 is the proof that the
  // alias ran it, and the missing d2 that the removal took hold.
  EXPECT_TRUE(std::filesystem::is_directory(volume.path() / "d1"));
  EXPECT_FALSE(std::filesystem::exists(volume.path() / "d2"));
}

TEST(ShellStateCommands, AliasesOutliveTheLineAsTheShellStateCarriesThem) {
  ScratchVolume volume;
  auto first = volume.datedPlatform();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->runCommandLine(u"alias md mkdir"));
  // The -v alias is carried over as well and is still marked with '*' on the second platform.
  ASSERT_TRUE(first->runCommandLine(u"alias -v gone ls"));
  host::PlatformOptions options = apps::Options();
  options.volume = volume.path();
  // The state text and the volume's folder are what the two platforms share, so the alias can have
  // come by no other way.
  options.shellState = first->shellState();
  auto second = apps::MakePlatform(options);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->runCommandLine(u"md made"));
  ASSERT_TRUE(second->runCommandLine(u"alias gone"));
  EXPECT_TRUE(std::filesystem::is_directory(volume.path() / "made"));
  EXPECT_EQ(second->consoleText(host::ConsoleId::ConOut), "*       gone:ls\r\n");
}

TEST(ShellStateCommands, Refusals) {
  // 02/30/2027 has a month and a day that are each in range, yet February has no such day, so the
  // date must be checked as a whole. An alias that is not set is EFI_NOT_FOUND, while malformed
  // arguments are EFI_INVALID_PARAMETER.
  const apps::CommandCase cases[] = {
      {"alias with a bad option", u"alias -x a b", "alias: Unknown flag - '-x'\r\n", EFI_INVALID_PARAMETER},
      {"alias -d of nothing", u"alias -d", "alias: Too few arguments.\r\n", EFI_INVALID_PARAMETER},
      {"alias of one not set", u"alias nothere", "alias: Alias not found - 'nothere'\r\n", EFI_NOT_FOUND},
      {"shift at the prompt", u"shift", "shift: Only supported in a script.\r\n", EFI_UNSUPPORTED},
      {"pause at the prompt", u"pause", "pause: Only supported in a script.\r\n", EFI_UNSUPPORTED},
      {"stall without a time", u"stall", "stall: Too few arguments.\r\n", EFI_INVALID_PARAMETER},
      {"time that is no time", u"time 25:00", "time: Invalid argument - '25:00'\r\n", EFI_INVALID_PARAMETER},
      {"time in words", u"time noon", "time: Invalid argument - 'noon'\r\n", EFI_INVALID_PARAMETER},
      {"date of a day that is not", u"date 02/30/2027", "date: Invalid argument - '02/30/2027'\r\n",
       EFI_INVALID_PARAMETER},
      {"timezone past a day", u"timezone -s 25:00", "timezone: Invalid argument - '25:00'\r\n", EFI_INVALID_PARAMETER},
      {"timezone with a bad option", u"timezone -q", "timezone: Unknown flag - '-q'\r\n", EFI_INVALID_PARAMETER},
      {"getmtc with a word", u"getmtc now", "getmtc: Too many arguments.\r\n", EFI_INVALID_PARAMETER},
  };
  apps::RunCases(cases, {.dated = true});
}

// Running out of keys is not the same as q: pause fails with a message on a line of its own, and
// the script goes on to its next command.
TEST(ShellStateCommands, PauseEndsWhenNoKeyIsLeftToRead) {
  ScratchVolume volume;
  volume.file("wait.nsh", "@echo -off\npause\necho after\n");
  // No keys are given here, so the first read already finds none.
  auto platform = volume.datedPlatform();
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"wait.nsh"));
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
            "Enter 'q' to quit, any other key to continue: \r\npause: No key is left to read.\r\nafter\r\n");
}

}  // namespace

namespace {

// ls prints the table once to the console to be checked itself, and once into sfo.txt to be read
// by parse.
TEST(ShellStateCommands, ParseReadsWhatLsSfoWrote) {
  ScratchVolume volume;
  volume.file("d1/a.txt", "abc").file("d1/b.txt", "hello").dateAll();
  auto platform = volume.datedPlatform();
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"ls -sfo d1"));
  const std::string listing = platform->consoleText(host::ConsoleId::ConOut);
  const std::string time = "\"01/01/2027 14:42:00\"";
  // The text that follows the attributes once the host's values are masked: C and A stand in for
  // the first two times, and the third is kept, as dateAll fixes it. P likewise replaces the
  // second size.
  const std::string dates = ",C,A," + time;
  // The volume's size and free space, what the files take on it, and when the host made and last read them
  // (which no image can set), are the host's.
  const std::string shown = std::regex_replace(
      std::regex_replace(listing, std::regex("VolumeInfo,\"\",\"[0-9]+\",\"FALSE\",\"[0-9]+\",\"[0-9]+\""),
                         "VolumeInfo"),
      std::regex("(FileInfo,\"[^\"]*\",\"[0-9]+\",)\"[0-9]+\"(,\"[a-z]*\"),\"[^\"]*\",\"[^\"]*\""), "$1P$2,C,A");
  EXPECT_EQ(shown, Lines({"ShellCommand,\"ls\"", "VolumeInfo", "FileInfo,\"FS0:\\d1\\.\",\"0\",P,\"d\"" + dates,
                          "FileInfo,\"FS0:\\d1\\..\",\"0\",P,\"d\"" + dates,
                          "FileInfo,\"FS0:\\d1\\a.txt\",\"3\",P,\"\"" + dates,
                          "FileInfo,\"FS0:\\d1\\b.txt\",\"5\",P,\"\"" + dates}));
  // The console text keeps growing, so the length up to here is cut off below to leave what parse
  // printed.
  const std::size_t before = listing.size();
  // Columns count from 1 after the table's name, and -i picks the row. Rows 1 to 4 are ".", "..",
  // a.txt and b.txt, so column 2 of row 4 is the 5 bytes of "hello", and column 7 of row 3 is the
  // kept time. Without -i the four rows are all printed. A table that is not there, or a second
  // listing asked for with -s 2, prints nothing.
  for (const auto* line : {u"ls -sfo d1 > sfo.txt", u"parse sfo.txt FileInfo 1", u"parse sfo.txt FileInfo 2 -i 4",
                           u"parse sfo.txt VolumeInfo 3", u"parse sfo.txt FileInfo 7 -i 3", u"parse sfo.txt Nothing 1",
                           u"parse sfo.txt FileInfo 1 -s 2"}) {
    ASSERT_TRUE(platform->runCommandLine(line));
  }
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut).substr(before),
            Lines({"FS0:\\d1\\.", "FS0:\\d1\\..", "FS0:\\d1\\a.txt", "FS0:\\d1\\b.txt", "5", "FALSE",
                   "01/01/2027 14:42:00"}));
  // If the line itself could not be run, value_or gives 0, which is EFI_SUCCESS, and the
  // comparison fails instead of reading a missing value.
  EXPECT_EQ(platform->runCommandLine(u"parse gone.txt FileInfo 1").value_or(0), EFI_NOT_FOUND);
  EXPECT_EQ(platform->runCommandLine(u"parse sfo.txt FileInfo 0").value_or(0), EFI_INVALID_PARAMETER);
}

}  // namespace
