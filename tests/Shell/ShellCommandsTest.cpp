// Lines as typed at the prompt: the built-ins, %variables% and %lasterror%,
// and where the shell finds an image. Each case runs its lines on a fresh
// platform and compares the whole console text and the last line's status.
#include "Shell/CommandCases.h"

#include <string>
#include <vector>

namespace {

using apps::ScratchVolume;

// Begins with the quote that closes the typed name, so an expected text supplies the opening quote
// and the name itself. That left part has to be a std::string, as two character pointers cannot be
// added.
constexpr const char* kUnknown =
    "' is not recognized as an internal or external command, operable program, or script file.\r\n";

// The recite image lies in the root, in bin and, as echoes.efi, in efi\boot. It prints the path it
// was started from, so the console text tells which copy the shell chose. bin is not on the
// shell's path: its copy is found by bare name only from inside bin.
void Populate(ScratchVolume& volume) {
  // wide.txt passes its length because its text holds NUL bytes, at the first of which a plain C
  // string would end. The 14 bytes are the two-byte mark FF FE and six code units (w, i, d, e, CR,
  // LF) of two bytes each.
  volume.image(apps::kRecite, "Recite.efi")
      .image(apps::kNullWrite, "NullWrite.efi")
      .folder("sub/inner")
      .file("sub/a.txt", "abc")
      .image(apps::kRecite, "bin/Recite.efi")
      .image(apps::kRecite, "efi/boot/echoes.efi")
      .file("notes.txt", "plain text\r\n")
      .file("wide.txt", std::string("\xFF\xFEw\0i\0d\0e\0\r\0\n\0", 14));
}

// Ties this file's volume and the fixed clock to the shared runner. A test that needs another
// volume has to name apps::RunCases itself.
void RunCases(std::initializer_list<apps::CommandCase> cases) {
  apps::RunCases(cases, {.fill = Populate, .dated = true});
}

// Variables and the echo state last from line to line within a case, so a later line reads back
// what an earlier one set. The next case starts from a new platform and sees none of it.
TEST(ShellCommands, EchoAndVariables) {
  // Only the last line's status is compared, which is why the refused set -d a b appears twice:
  // once followed by an echo that shows both variables still there, and once as the last line, for
  // its own status. In the first case the blanks between bare words shrink to one, while the two
  // inside the quotes stay and the quotes go.
  RunCases({
      {"echo joins its words", {u"echo hi   there \"a  b\""}, "hi there a  b\r\n", EFI_SUCCESS},
      {"echo reports and sets its state",
       {u"echo", u"echo -off", u"ECHO"},
       "Echo is on.\r\nEcho is off.\r\n",
       EFI_SUCCESS},
      // Only -on or -off alone sets the state; with a message after it, it is the message's first word.
      {"echo -off with a message prints it", {u"echo -off text", u"echo"}, "-off text\r\nEcho is on.\r\n", EFI_SUCCESS},
      {"a variable expands, ^ keeps the percent",
       {u"set -v greet hello world", u"echo %greet%! ^%greet^%"},
       "hello world! %greet%\r\n",
       EFI_SUCCESS},
      {"an unknown variable stays as typed", {u"echo %nothing% 100%"}, "%nothing% 100%\r\n", EFI_SUCCESS},
      {"set shows one variable", {u"set n 5", u"set N"}, "n = 5\r\n", EFI_SUCCESS},
      {"set -d deletes", {u"set n 5", u"set -d n", u"echo %n%"}, "%n%\r\n", EFI_SUCCESS},
      {"set -d takes one name and deletes none of more",
       {u"set a 1", u"set b 2", u"set -d a b", u"echo %a% %b%"},
       "set: Too many arguments.\r\n1 2\r\n",
       EFI_SUCCESS},
      {"set -d of more names fails",
       {u"set a 1", u"set -d a b"},
       "set: Too many arguments.\r\n",
       EFI_INVALID_PARAMETER},
      {"set refuses a read-only variable",
       {u"set lasterror 1"},
       "set: The environment variable 'lasterror' is read-only.\r\n",
       EFI_ACCESS_DENIED},
      {"set of a missing variable",
       {u"set nothing"},
       "set: The environment variable 'nothing' was not found.\r\n",
       EFI_NOT_FOUND},
      {"the path as a real shell has it",
       {u"echo %path%"},
       "FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\\r\n",
       EFI_SUCCESS},
  });
}

// The status is read back by a second line, since %lasterror% is expanded before its own line
// runs. The status compared is therefore that echo's success, and the failure shows in the text
// alone.
TEST(ShellCommands, LastErrorIsTheLastCommandsStatusAsTheShellShowsIt) {
  // The stopped image shows the difference in width: on X64 the error bit is bit 63, so the low 32
  // bits of 0x8000000000000015 print as 0x15, while on IA32 it is bit 31 and stays in 0x80000015.
  RunCases({
      {"at the start", {u"echo %lasterror%"}, "0x0\r\n", EFI_SUCCESS},
      {"after an unknown command: SHELL_NOT_FOUND",
       {u"nothere a", u"echo %lasterror%"},
       std::string("'nothere") + kUnknown + "0xE\r\n",
       EFI_SUCCESS},
      {"after an image", {u"recite.efi x", u"echo %lasterror%"}, "FS0:\\recite.efi\r\nx\r\n0x0\r\n", EFI_SUCCESS},
      // IA32 shows the whole status; X64 its low 32 bits, the code without its error bit.
      {"after an image that was stopped",
       {u"nullwrite.efi", u"echo %lasterror%"},
       EFI_BY_WIDTH("0x80000015\r\n", "0x15\r\n"),
       EFI_SUCCESS},
      {"after a failing built-in",
       {u"cd nowhere", u"echo %lasterror%"},
       "cd: The directory 'nowhere' does not exist.\r\n0xE\r\n",
       EFI_SUCCESS},
  });
}

// A refused cd must leave the current directory as it was, which a bare cd on the next line shows.
// Paths are printed in the case they were typed in: SUB stays SUB although the folder is sub.
TEST(ShellCommands, DirectoriesAndDrives) {
  // The last two cases fix the search order. In bin its own copy wins although the root, which is
  // on the path, has one too. In sub there is none, so the path is walked: recite.efi turns up in
  // the root, and ECHOES, tried with .efi added, in efi\boot.
  RunCases({
      {"cd into a folder, without regard to case", {u"cd SUB", u"cd"}, "FS0:\\SUB\r\n", EFI_SUCCESS},
      {"cd .. and back to the root", {u"cd sub", u"cd ..", u"cd"}, "FS0:\\\r\n", EFI_SUCCESS},
      {"cd never climbs out of the volume",
       {u"cd ..\\.."},
       "cd: The directory '..\\..' does not exist.\r\n",
       EFI_NOT_FOUND},
      {"cd to another device", {u"cd fs1:\\"}, "cd: The directory 'fs1:\\' does not exist.\r\n", EFI_NOT_FOUND},
      {"cd into a file", {u"cd notes.txt"}, "cd: The directory 'notes.txt' does not exist.\r\n", EFI_NOT_FOUND},
      {"cd into a file leaves the directory",
       {u"cd sub", u"cd a.txt", u"cd"},
       "cd: The directory 'a.txt' does not exist.\r\nFS0:\\sub\r\n",
       EFI_SUCCESS},
      {"the one volume's drive", {u"fs0:"}, "", EFI_SUCCESS},
      {"a drive that does not exist", {u"fs1:"}, "'fs1:' is not a valid mapping.\r\n", EFI_INVALID_PARAMETER},
      {"an image is found in the current directory first",
       {u"cd bin", u"recite.efi"},
       "FS0:\\bin\\recite.efi\r\n",
       EFI_SUCCESS},
      {"then on the path",
       {u"cd sub", u"recite.efi", u"ECHOES z"},
       "FS0:\\recite.efi\r\nFS0:\\efi\\boot\\ECHOES.efi\r\nz\r\n",
       EFI_SUCCESS},
  });
}

// type adds a line break after each file, so notes.txt, which ends with one already, is followed
// by an empty line. In the listings . and .. count as directories: SUB has 3 with inner, and its
// one file holds the 3 bytes of "abc".
TEST(ShellCommands, FilesAndInformation) {
  RunCases({
      {"type of an ASCII file and a UCS-2 one, each ended by a line break",
       {u"type notes.txt WIDE.TXT"},
       "plain text\r\n\r\nwide\r\n\r\n",
       EFI_SUCCESS},
      {"ls lists a folder as FAT has it, . and .. first, named as typed",
       {u"ls SUB"},
       "Directory of: FS0:\\SUB\\\r\n"
       "01/01/2027  14:42 <DIR>             0  .\r\n"
       "01/01/2027  14:42 <DIR>             0  ..\r\n"
       "01/01/2027  14:42                   3  a.txt\r\n"
       "01/01/2027  14:42 <DIR>             0  inner\r\n"
       "          1 File(s)           3 bytes\r\n"
       "          3 Dir(s)\r\n",
       EFI_SUCCESS},
      {"dir is ls",
       {u"cd sub", u"dir inner"},
       "Directory of: FS0:\\sub\\inner\\\r\n"
       "01/01/2027  14:42 <DIR>             0  .\r\n"
       "01/01/2027  14:42 <DIR>             0  ..\r\n"
       "          0 File(s)           0 bytes\r\n"
       "          2 Dir(s)\r\n",
       EFI_SUCCESS},
      {"ver",
       {u"ver"},
       "UEFI Interactive Shell v2.2\r\nUefiHost\r\nUEFI v2.70 (UefiHost, 0x00010000)\r\n",
       EFI_SUCCESS},
      {"help of one command",
       {u"help cd"},
       "NAME\r\n  cd - Displays or changes the current directory.\r\n"
       "SYNOPSIS\r\n  cd [path]\r\n",
       EFI_SUCCESS},
      {"help of an unknown command", {u"help nothere"}, "help: No help is available for 'nothere'.\r\n", EFI_NOT_FOUND},
  });
}

// Not a row of the shared table, because that compares the whole text and part of this one varies
// with the host.
TEST(ShellCommands, MapShowsTheOneVolumeWithItsDevicePath) {
  ScratchVolume volume;
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"map"));
  // The partition's size in sectors depends on the host's file system.
  const std::string text = platform->consoleText(host::ConsoleId::ConOut);
  // rfind from position 0 can match only at the start, so 0 means the text begins this way; a text
  // that has it further on gives npos.
  EXPECT_EQ(text.rfind("Mapping table\r\n      FS0: Alias(s):\r\n"
                       "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,",
                       0),
            0u)
      << text;
  // Together with the prefix this leaves only the device path's tail open, and nothing may follow
  // the closing parenthesis but the line break.
  EXPECT_TRUE(text.ends_with(")\r\n")) << text;
}

// These lines need platform->ended(), which the shared table does not look at. Each gets a new
// platform, whose ended() is seen to be false first, so that the line itself is what ends it.
TEST(ShellCommands, ExitAndResetEndTheRun) {
  struct End {
    std::u16string line;
    // What runCommandLine hands back: the number given to exit, whole, with its error bit, and
    // EFI_SUCCESS where none is given.
    EFI_STATUS status;
  };
  for (const End& end :
       {End{u"exit", EFI_SUCCESS}, End{EFI_BY_WIDTH(u"exit 0x8000000E", u"exit 0x800000000000000E"), EFI_NOT_FOUND},
        End{u"exit 3", 3}, End{u"exit /b 3", 3}, End{u"reset", EFI_SUCCESS}, End{u"reset -s", EFI_SUCCESS}}) {
    // The lines are plain ASCII, so each UTF-16 unit fits the one char it is narrowed to.
    SCOPED_TRACE(std::string(end.line.begin(), end.line.end()));
    ScratchVolume volume;
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    EXPECT_FALSE(platform->ended());
    const auto status = platform->runCommandLine(end.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, end.status);
    EXPECT_TRUE(platform->ended());
  }
  // The platforms of the loop have all ended, so a new one is needed to see that a refused exit
  // leaves ended() false.
  ScratchVolume volume;
  auto platform = volume.platform();
  // Were the line not to run, value_or(0) would give EFI_SUCCESS, which fails the comparison
  // instead of reading a value that is not there.
  EXPECT_EQ(platform->runCommandLine(u"exit banana").value_or(0), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(platform->ended()) << "a bad exit ends nothing";
}

}  // namespace

namespace {

TEST(ShellCommands, ThroughExecuteExitEndsTheNestedShellAndResetEndsTheRun) {
  struct Case {
    std::u16string line;
    std::string text;  // what the probe printed
    // Whether the platform's run is over afterwards: an exit inside Execute stops at the nested
    // shell, a reset goes through to the platform.
    bool ended;
  };
  // For exit 5 Execute itself succeeds and the 5 arrives as the status code, after which the probe
  // goes on to its second line. For reset the text is empty: the probe gets no chance to report
  // even the reset.
  const Case cases[] = {
      {u"shellprobe run \"exit 5\" \"echo after\"",
       "Execute exit 5: Success status 0x5\r\nafter\r\nExecute echo after: Success status 0x0\r\n", false},
      // As ResetSystem: the image that had it run ends at once.
      {u"shellprobe run reset \"echo after\"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    ScratchVolume volume;
    volume.image(apps::kShellProbe, "ShellProbe.efi");
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(c.line);
    ASSERT_TRUE(status) << status.error();
    // Holds for the reset too, although its image never came back to return a status.
    EXPECT_EQ(*status, EFI_SUCCESS);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), c.text);
    EXPECT_EQ(platform->ended(), c.ended);
  }
}

}  // namespace

namespace {

TEST(ShellCommands, ExecutesEnvironmentHoldsForTheNestedShellAlone) {
  // The probe's lines, then those of the line typed after it, which finds the shell's own again.
  const std::u16string after = u"echo %greeting% %path%";
  // Every expected text ends with this, so each case also shows the shell's own state after the
  // probe: greeting is undefined and stays as typed, and the path is the usual one.
  const std::string shells = "%greeting% FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\\r\n";
  apps::RunCases(
      {
          {"set over the shell's while the line runs, the path too",
           {u"shellprobe run-with \"echo %greeting%\" tool", after},
           "hi there\r\nExecute echo %greeting%: Success status 0x0\r\n"
           "FS0:\\sub\\tool.efi\r\nExecute tool: Success status 0x0\r\n" +
               shells,
           EFI_SUCCESS},
          {"an entry that is not name=value runs nothing",
           {u"shellprobe run-bad \"echo %greeting%\"", after},
           "Execute echo %greeting%: Invalid Parameter status 0xC0DE\r\n" + shells,
           EFI_SUCCESS},
          {"a name given twice holds its last value, and neither outlives the line",
           {u"shellprobe run-twice \"echo %greeting%\"", after},
           "there\r\nExecute echo %greeting%: Success status 0x0\r\n" + shells,
           EFI_SUCCESS},
      },
      {.fill = [](ScratchVolume& volume) {
        // sub is not on the shell's path, so tool can be found there only if the path handed to
        // Execute was in force while the line ran.
        volume.image(apps::kShellProbe, "ShellProbe.efi").image(apps::kRecite, "sub/tool.efi");
      }});
}

}  // namespace
