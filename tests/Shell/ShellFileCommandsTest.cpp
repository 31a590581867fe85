// The file commands as a script of the kind people write to prepare a boot
// volume runs them, its whole output compared line by line with what the
// real shell prints; then their refusals, one table.
#include "Shell/CommandCases.h"

#include <string>
#include <vector>

namespace {

using apps::Lines;
using apps::ScratchVolume;

// The script's commands build on one another: r2.efi is copied in before it is run from three
// places, and removed before the last listing. A line inserted or moved changes the expected text
// of those after it.
TEST(ShellFileCommands, AScriptThatPreparesAVolumePrintsWhatTheRealShellPrints) {
  ScratchVolume volume;
  // mkdir makes its operands from left to right, so d1 exists by the time d1\d2 is made. cp -r
  // comes before the mv, so d3 receives a.txt, b.txt and an empty d2. The failing touch and type
  // do not stop the script, and the echo right after type reads the status that type left.
  volume.image(apps::kRecite, "recite.efi")
      .file("notes.txt", "plain text\r\n")
      .file("prepare.nsh",
            "mkdir d1 d1\\d2\n"
            "echo hello > d1\\a.txt\n"
            "cp d1\\a.txt d1\\b.txt\n"
            "cp -r d1 d3\n"
            "mv d1\\b.txt d1\\c.txt\n"
            "ls d1\n"
            "type d1\\c.txt\n"
            "cd d1\n"
            "cp -q ..\\recite.efi r2.efi\n"
            "r2.efi here\n"
            "..\\recite.efi up\n"
            "cd\n"
            "cd ..\n"
            "d1\\r2.efi down\n"
            "\\d1\\r2.efi rooted\n"
            "rm d1\\r2.efi\n"
            "rm -q d3\n"
            "touch t.txt\n"
            "touch notes.txt\n"
            "type nope.txt\n"
            "echo %lasterror%\n"
            "attrib +r d1\\a.txt\n"
            "attrib d1\\a.txt d1\\d2\n"
            "ls -r d1\n")
      .dateAll();
  // dateAll reached only the files that were there before the run. What the script makes gets its
  // time from this platform's clock, which is how every listed entry can carry the same date.
  auto platform = volume.datedPlatform();
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"prepare.nsh");
  // Only that the script ran is required; the status it ended with is not compared.
  ASSERT_TRUE(status) << status.error();
  const std::string folder = "01/01/2027  14:42 <DIR>             0  ";
  // 16 is the size of what echo hello > d1\a.txt writes: a two-byte mark, then hello, CR and LF as
  // seven code units of two bytes. The copy c.txt has the same size, hence the 32 bytes in the
  // totals.
  const std::string file = "01/01/2027  14:42                  16  ";
  // A script's lines are shown with the prompt, and the prompt with the current directory, so the
  // change to FS0:\d1\> after cd d1 is checked as well. Because the whole text is compared, a
  // command line followed directly by the next prompt also states that the command printed
  // nothing, as with mkdir, cp -q, rm -q and attrib +r. The empty line after hello is the line
  // break type adds to the one already in the file.
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), Lines({"FS0:\\> mkdir d1 d1\\d2",
                                                                   "FS0:\\> echo hello > d1\\a.txt",
                                                                   "FS0:\\> cp d1\\a.txt d1\\b.txt",
                                                                   "- [ok]",
                                                                   "FS0:\\> cp -r d1 d3",
                                                                   "- [ok]",
                                                                   "FS0:\\> mv d1\\b.txt d1\\c.txt",
                                                                   "Moving FS0:\\d1\\b.txt -> FS0:\\d1\\c.txt",
                                                                   "- [ok]",
                                                                   "FS0:\\> ls d1",
                                                                   "Directory of: FS0:\\d1\\",
                                                                   folder + ".",
                                                                   folder + "..",
                                                                   file + "a.txt",
                                                                   file + "c.txt",
                                                                   folder + "d2",
                                                                   "          2 File(s)          32 bytes",
                                                                   "          3 Dir(s)",
                                                                   "FS0:\\> type d1\\c.txt",
                                                                   "hello",
                                                                   "",
                                                                   "FS0:\\> cd d1",
                                                                   "FS0:\\d1\\> cp -q ..\\recite.efi r2.efi",
                                                                   "FS0:\\d1\\> r2.efi here",
                                                                   "FS0:\\d1\\r2.efi",
                                                                   "here",
                                                                   "FS0:\\d1\\> ..\\recite.efi up",
                                                                   "FS0:\\recite.efi",
                                                                   "up",
                                                                   "FS0:\\d1\\> cd",
                                                                   "FS0:\\d1",
                                                                   "FS0:\\d1\\> cd ..",
                                                                   "FS0:\\> d1\\r2.efi down",
                                                                   "FS0:\\d1\\r2.efi",
                                                                   "down",
                                                                   "FS0:\\> \\d1\\r2.efi rooted",
                                                                   "FS0:\\d1\\r2.efi",
                                                                   "rooted",
                                                                   "FS0:\\> rm d1\\r2.efi",
                                                                   "Deleting 'FS0:\\d1\\r2.efi'",
                                                                   "Delete successful.",
                                                                   "FS0:\\> rm -q d3",
                                                                   "FS0:\\> touch t.txt",
                                                                   "touch: Invalid argument - 't.txt'",
                                                                   "FS0:\\> touch notes.txt",
                                                                   "FS0:\\> type nope.txt",
                                                                   "type: Cannot open file - 'nope.txt'",
                                                                   "FS0:\\> echo %lasterror%",
                                                                   "0xE",
                                                                   "FS0:\\> attrib +r d1\\a.txt",
                                                                   "FS0:\\> attrib d1\\a.txt d1\\d2",
                                                                   "    R  FS0:\\d1\\a.txt",
                                                                   "D      FS0:\\d1\\d2",
                                                                   "FS0:\\> ls -r d1",
                                                                   "Directory of: FS0:\\d1\\",
                                                                   folder + ".",
                                                                   folder + "..",
                                                                   file + "a.txt",
                                                                   file + "c.txt",
                                                                   folder + "d2",
                                                                   "          2 File(s)          32 bytes",
                                                                   "          3 Dir(s)",
                                                                   "Directory of: FS0:\\d1\\d2\\",
                                                                   folder + ".",
                                                                   folder + "..",
                                                                   "          0 File(s)           0 bytes",
                                                                   "          2 Dir(s)"}));
  // rm -q printed nothing, so only the host folder can show that d3 is gone, along with the files
  // and the folder in it; rm needs no option for a folder that is not empty.
  EXPECT_FALSE(std::filesystem::exists(volume.path() / "d3"));
  // touch refuses a missing file and must not create it on the way.
  EXPECT_FALSE(std::filesystem::exists(volume.path() / "t.txt"));
  // c.txt is a.txt after a copy and a move, so equal contents show that neither step changed the
  // bytes.
  EXPECT_EQ(volume.read("d1/c.txt"), volume.read("d1/a.txt"));
}

// Checks the separators in the size column and in the total, and that the columns keep their width
// when a number grows longer.
TEST(ShellFileCommands, SizesAndTotalsCarryThousandsSeparators) {
  ScratchVolume volume;
  // The sizes call for two separators and for one. Their sum, 1234567 + 3776 = 1238343, needs two
  // again. dateAll comes last in the chain so that it finds both files.
  volume.file("big/one.bin", std::string(1234567, 'x')).file("big/two.bin", std::string(3776, 'y')).dateAll();
  auto platform = volume.datedPlatform();
  ASSERT_TRUE(platform);
  // With a pattern the listing keeps the heading of the folder but holds only what matches: . and
  // .. do not match *.bin, which is why the total says 0 Dir(s).
  ASSERT_TRUE(platform->runCommandLine(u"ls big\\*.bin"));
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
            Lines({"Directory of: FS0:\\big\\", "01/01/2027  14:42           1,234,567  one.bin",
                   "01/01/2027  14:42               3,776  two.bin", "          2 File(s)   1,238,343 bytes",
                   "          0 Dir(s)"}));
}

// Hidden, system and archive, which the host folder cannot hold, stay for as
// long as the volume is mounted; ls leaves out what is hidden or system.
TEST(ShellFileCommands, AttribKeepsHiddenSystemAndArchive) {
  // attrib prints the letters D, A, S, H and R in fixed columns, blank where one is not set, so "
  // SH   " is system and hidden and " A  R  " archive and read-only. A line that changes
  // attributes prints nothing, so each case ends with one that shows them. The move and remove
  // cases tell that attributes belong to the file and not to its name: moved.txt is still hidden,
  // while a new a.txt made under the old name starts with none.
  apps::RunCases(
      {
          {"each where attrib shows it",
           {u"attrib +h +s a.txt", u"attrib +a d1\\keep.txt", u"attrib a.txt d1\\keep.txt"},
           Lines({"  SH   FS0:\\a.txt", " A     FS0:\\d1\\keep.txt"}),
           EFI_SUCCESS},
          {"-h takes one away and leaves the rest",
           {u"attrib +h +s a.txt", u"attrib -h a.txt", u"attrib a.txt"},
           Lines({"  S    FS0:\\a.txt"}),
           EFI_SUCCESS},
          {"the listing form, of the current directory",
           {u"cd d1", u"attrib +a +r keep.txt", u"attrib"},
           Lines({" A  R  FS0:\\d1\\keep.txt"}),
           EFI_SUCCESS},
          {"they go with the file when it moves",
           {u"attrib +h a.txt", u"mv a.txt d1\\moved.txt", u"attrib d1\\moved.txt"},
           Lines({"Moving FS0:\\a.txt -> FS0:\\d1\\moved.txt", "- [ok]", "   H   FS0:\\d1\\moved.txt"}),
           EFI_SUCCESS},
          {"and go when it is removed",
           {u"attrib +h a.txt", u"rm a.txt", u"echo x > a.txt", u"attrib a.txt"},
           Lines({"Deleting 'FS0:\\a.txt'", "Delete successful.", "       FS0:\\a.txt"}),
           EFI_SUCCESS},
          {"ls leaves out what is hidden or system, -a shows it",
           {u"attrib +h a.txt", u"attrib +s d2", u"ls", u"ls -a"},
           Lines({"Directory of: FS0:\\", "01/01/2027  14:42                   2  b.txt",
                  "01/01/2027  14:42 <DIR>             0  d1", "          1 File(s)           2 bytes",
                  "          1 Dir(s)", "Directory of: FS0:\\", "01/01/2027  14:42                   3  a.txt",
                  "01/01/2027  14:42                   2  b.txt", "01/01/2027  14:42 <DIR>             0  d1",
                  "01/01/2027  14:42 <DIR>             0  d2", "          2 File(s)           5 bytes",
                  "          2 Dir(s)"}),
           EFI_SUCCESS},
      },
      {.fill =
           [](ScratchVolume& volume) {
             // The sizes 3 and 2 differ so that the totals show which files ls counted: 2 bytes
             // with a.txt hidden, 3 + 2 = 5 with -a. d1 comes into being with keep.txt in it, and
             // d2 is left empty so that it can be marked as a system folder.
             volume.file("a.txt", "abc").file("b.txt", "xy").file("d1/keep.txt", "k").folder("d2");
           },
       .dated = true});
}

// Every case is a single line, so the status compared is the refusal's own and no later command
// covers it. Each starts on a fresh volume, which keeps one refusal from affecting the next.
TEST(ShellFileCommands, RefusalsSayWhatAndLeaveTheVolumeAsItWas) {
  // Apart from the fault a case is named for, its operands are mostly good ones: a.txt exists
  // where the option is wrong, and d2 exists where cp lacks -r, so that the message can have one
  // cause. The same fault is worded by command: a path out of the volume is a file that cannot be
  // opened for type, ls and rm, an invalid argument for cp, mv and touch, and a failed creation
  // for mkdir. rm knows no -r, although cp and ls take it.
  const apps::CommandCase cases[] = {
      {"type of a missing file", u"type gone.txt", "type: Cannot open file - 'gone.txt'\r\n", EFI_NOT_FOUND},
      {"type of a folder", u"type d1", "type: Cannot open file - 'd1'\r\n", EFI_NOT_FOUND},
      {"type out of the volume", u"type ..\\..\\etc\\passwd", "type: Cannot open file - '..\\..\\etc\\passwd'\r\n",
       EFI_NOT_FOUND},
      {"type with a bad option", u"type -x a.txt", "type: Unknown flag - '-x'\r\n", EFI_INVALID_PARAMETER},
      {"ls of a missing folder", u"ls gone", "ls: Cannot open file - 'gone'\r\n", EFI_NOT_FOUND},
      {"ls out of the volume", u"ls ..", "ls: Cannot open file - '..'\r\n", EFI_NOT_FOUND},
      {"ls of another device", u"ls fs1:\\", "ls: Cannot open file - 'fs1:\\'\r\n", EFI_NOT_FOUND},
      {"ls with a bad option", u"ls -z", "ls: Unknown flag - '-z'\r\n", EFI_INVALID_PARAMETER},
      {"mkdir of what exists", u"mkdir d1", "Directory 'd1' already exists.\r\n", EFI_ACCESS_DENIED},
      {"mkdir out of the volume", u"mkdir ..\\up", "Creating directory '..\\up' failed.\r\n", EFI_ACCESS_DENIED},
      {"mkdir of nothing", u"mkdir", "mkdir: Too few arguments.\r\n", EFI_INVALID_PARAMETER},
      {"cp of a missing file", u"cp gone.txt b.txt", "cp: Cannot open file - 'gone.txt'\r\n", EFI_NOT_FOUND},
      {"cp out of the volume", u"cp a.txt ..\\b.txt", "cp: Invalid argument - '..\\b.txt'\r\n", EFI_INVALID_PARAMETER},
      {"cp of a folder without -r", u"cp d1 d2", "cp: Cannot copy a directory without -r - 'd1'\r\n",
       EFI_INVALID_PARAMETER},
      {"cp of a folder into itself", u"cp -r d1 d1\\inner", "cp: Invalid argument - 'd1'\r\n", EFI_INVALID_PARAMETER},
      {"cp of several files to one file", u"cp a.txt a.txt b.txt", "cp: Invalid argument - 'b.txt'\r\n",
       EFI_INVALID_PARAMETER},
      {"cp with a bad option", u"cp -x a.txt b.txt", "cp: Unknown flag - '-x'\r\n", EFI_INVALID_PARAMETER},
      {"cp with one operand", u"cp a.txt", "cp: Too few arguments.\r\n", EFI_INVALID_PARAMETER},
      {"mv of a missing file", u"mv gone.txt b.txt", "mv: Cannot open file - 'gone.txt'\r\n", EFI_NOT_FOUND},
      {"mv onto a file that exists", u"mv a.txt d1\\keep.txt",
       "mv: Destination file already exists - 'FS0:\\d1\\keep.txt'\r\n", EFI_ACCESS_DENIED},
      {"mv out of the volume", u"mv a.txt ..\\a.txt", "mv: Invalid argument - '..\\a.txt'\r\n", EFI_INVALID_PARAMETER},
      {"mv of a folder into itself", u"mv d1 d1", "mv: Invalid argument - 'd1'\r\n", EFI_INVALID_PARAMETER},
      {"rm of a missing file", u"rm gone.txt", "rm: Cannot open file - 'gone.txt'\r\n", EFI_NOT_FOUND},
      {"rm of the root", u"rm \\", "rm: Invalid argument - '\\'\r\n", EFI_INVALID_PARAMETER},
      {"rm out of the volume", u"rm ..\\x", "rm: Cannot open file - '..\\x'\r\n", EFI_NOT_FOUND},
      {"rm with a bad option", u"rm -r a.txt", "rm: Unknown flag - '-r'\r\n", EFI_INVALID_PARAMETER},
      {"touch of a missing file", u"touch gone.txt", "touch: Invalid argument - 'gone.txt'\r\n", EFI_INVALID_PARAMETER},
      {"touch out of the volume", u"touch ..\\x", "touch: Invalid argument - '..\\x'\r\n", EFI_INVALID_PARAMETER},
      {"attrib with a bad change", u"attrib +q a.txt", "attrib: Unknown flag - '+q'\r\n", EFI_INVALID_PARAMETER},
      {"attrib of a missing file", u"attrib gone.txt", "attrib: Cannot open file - 'gone.txt'\r\n", EFI_NOT_FOUND},
      {"attrib +h of the root, which has no entry to hold it", u"attrib +h \\", "attrib: Access denied - '\\'\r\n",
       EFI_ACCESS_DENIED},
      {"an image out of the volume", u"..\\recite.efi",
       "'..\\recite.efi' is not recognized as an internal or external command, operable program, or script file.\r\n",
       EFI_NOT_FOUND},
  };
  // The volume is not dated, as no refusal prints a time.
  apps::RunCases(
      cases,
      {.fill =
           [](ScratchVolume& volume) {
             // recite.efi lies in the root on purpose: if the shell merely stopped at the root
             // when climbing, ..\recite.efi would find this copy and run it instead of being
             // refused. a.txt and keep.txt hold different texts, so that one written over the
             // other would be noticed.
             volume.file("a.txt", "abc").file("d1/keep.txt", "k").folder("d2").image(apps::kRecite, "recite.efi");
           },
       .check =
           [](const ScratchVolume& volume) {
             // Runs after every case, not just those that name a.txt, so a refused command that
             // had already moved, removed or overwritten it fails here even if its message was
             // right.
             EXPECT_EQ(volume.read("a.txt"), "abc");
             // Guards the target of the refused mv in particular: a move that replaced the file
             // would leave "abc" in place of "k".
             EXPECT_EQ(volume.read("d1/keep.txt"), "k");
             EXPECT_FALSE(std::filesystem::exists(volume.path().parent_path() / "up"));
           }});
}

}  // namespace
