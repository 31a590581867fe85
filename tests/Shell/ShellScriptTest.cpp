// Scripts (.nsh) as fixtures: each runs as one command line on a fresh
// platform; the whole console text and the script's status are compared.
#include "Common/ScratchVolume.h"

#include <string>

namespace {

using apps::ScratchVolume;

// The script's text is stored as given, so a case can hold LF or CRLF line ends, or UCS-2 bytes.
struct Case {
  const char* what;
  std::string script;   // the text of run.nsh
  std::u16string line;  // how it is started
  std::string conOut;
  EFI_STATUS status;
};

// Each case gets a new volume and platform, so variables, aliases and files of one script cannot
// reach the next. A failed ASSERT returns from this helper, which skips the cases left in the
// table.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchVolume volume;
    volume.image(apps::kRecite, "Recite.efi").image(apps::kNullWrite, "NullWrite.efi").file("run.nsh", c.script);
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(c.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), c.conOut);
    // A script may end, even through exit /b, without ending the shell that ran it.
    EXPECT_FALSE(platform->ended());
  }
}

// Echoed lines show the loop variable as written, "echo %a", while the command prints its value.
// Two words in the list give two passes, so the for line shows twice. An argument that was not
// given becomes nothing, hence the "[]" for %3.
TEST(ShellScript, EchoOfLinesCommentsAndArguments) {
  // The UCS-2 script needs its length spelled out, since the literal holds zero bytes and would be
  // cut at the first: 2 bytes of mark and 8 characters of 2 bytes make 18.
  RunCases({
      {"each line is echoed after the prompt unless it starts with @", "echo one\r\n@echo two\r\n", u"run.nsh",
       "FS0:\\> echo one\r\none\r\ntwo\r\n", EFI_SUCCESS},
      {"a for loop's for and endfor lines are echoed on every pass, as the real shell echoes them",
       "for %a in x y\n  echo %a\nendfor\n@for %b in 1 2\n  @echo %b\n@endfor\n", u"run.nsh",
       "FS0:\\> for %a in x y\r\nFS0:\\> echo %a\r\nx\r\nFS0:\\> endfor\r\n"
       "FS0:\\> for %a in x y\r\nFS0:\\> echo %a\r\ny\r\nFS0:\\> endfor\r\n1\r\n2\r\n",
       EFI_SUCCESS},
      {"echo -off stops the echo; comments and blank lines do nothing",
       "@echo -off\n# a comment\n\n   echo kept # not this\n", u"run", "kept\r\n", EFI_SUCCESS},
      {"%0 to %9 are the words that started it", "@echo -off\necho %0 [%1] [%2] [%3]\n", u"run.nsh \"a b\" c",
       "run.nsh [a b] [c] []\r\n", EFI_SUCCESS},
      {"a script's images get their arguments", "@echo -off\nrecite.efi %1 x\n", u"run.nsh first",
       "FS0:\\recite.efi\r\nfirst\r\nx\r\n", EFI_SUCCESS},
      {"a script in UCS-2 with a byte-order mark", std::string("\xFF\xFE@\0e\0c\0h\0o\0 \0w\0\n\0", 18), u"run.nsh",
       "w\r\n", EFI_SUCCESS},
  });
}

// The second script ends in success although two of its commands fail, because the echo after them
// is the last command and succeeds.
TEST(ShellScript, StatusOfTheLastCommandAndExit) {
  // An EFI error has the top bit of its width set. %lasterror% prints the low 32 bits: a 32-bit
  // build shows 0x80000015, while in a 64-bit one the bit lies above them and 0x15 is left. For
  // the same reason exit /b is given a number of the build's own width, so that it equals
  // EFI_NOT_FOUND.
  RunCases({
      {"the last command's status is the script's", "@echo -off\nrecite.efi\nnullwrite.efi\n", u"run.nsh",
       "FS0:\\recite.efi\r\n", EFI_ABORTED},
      {"a failed command does not stop it; lasterror tells",
       "@echo -off\nnothere.efi\necho STATUS=%lasterror%\nnullwrite.efi\necho STATUS=%lasterror%\n", u"run.nsh",
       std::string("'nothere.efi' is not recognized as an internal or external command, operable program, or "
                   "script file.\r\nSTATUS=0xE\r\n") +
           EFI_BY_WIDTH("STATUS=0x80000015\r\n", "STATUS=0x15\r\n"),
       EFI_SUCCESS},
      {"exit /b ends the script with its status, and the shell goes on",
       EFI_BY_WIDTH("@echo -off\necho before\nexit /b 0x8000000E\necho after\n",
                    "@echo -off\necho before\nexit /b 0x800000000000000E\necho after\n"),
       u"run.nsh", "before\r\n", EFI_NOT_FOUND},
  });
}

TEST(ShellScript, RedirectionsReplaceWhatTheyName) {
  // Captured output keeps its line break, so x holds "two" and a break, and the closing bracket
  // moves to the next line. The break after "short" in the first case comes from type, not from
  // the file. The last case prints FS0:\d\r.efi for d/r.efi: the path is handed to the image with
  // backslashes.
  RunCases({
      {"> over a longer file leaves only the new text",
       "@echo -off\necho longlonglonglong > o.txt\necho short > o.txt\ntype o.txt\n", u"run.nsh", "short\r\n\r\n",
       EFI_SUCCESS},
      {">v twice leaves the second output", "@echo -off\necho one >v x\necho two >v x\necho [%x%]\n", u"run.nsh",
       "[two\r\n]\r\n", EFI_SUCCESS},
      {"a stream redirected twice goes to the last target, and to the console again after the line",
       "@echo -off\nrecite.efi a > r1.txt > r2.txt\ntype r2.txt\necho after\n", u"run.nsh",
       "FS0:\\recite.efi\r\na\r\n\r\nafter\r\n", EFI_SUCCESS},
      {"'/' separates folders as '\\' does, in a file's path and an image's",
       "@echo -off\nmkdir d\necho hi > d\\f.txt\ntype d/f.txt\ncp -q recite.efi d\\r.efi\nd/r.efi x\n", u"run.nsh",
       "hi\r\n\r\nFS0:\\d\\r.efi\r\nx\r\n", EFI_SUCCESS},
  });
}

// A structural error, such as a label or an endif that is not found, ends the script with a
// message and a failing status; a false condition merely skips lines.
TEST(ShellScript, IfGotoAndFor) {
  // Numbers are compared as numbers unless /s is given or a side is no number. So -0x10 is -16 and
  // lies below -9, and -1 taken as unsigned is the largest value, which makes ugt 0 true and ult 0
  // false. A lone '-' is text and sorts before '0'. With /s, "10" sorts before "9", as '1' comes
  // before '9'. In the goto loop n grows from a to aa to aaa, where the test ends it.
  RunCases({
      {"if on %lasterror%, with else",
       "@echo -off\nrecite.efi\nif %lasterror% == 0x0 then\n  echo fine\nelse\n  echo broken\nendif\n"
       "nullwrite.efi\nif not %lasterror% == 0x0 then\n  echo stopped\nendif\n",
       u"run.nsh", "FS0:\\recite.efi\r\nfine\r\nstopped\r\n", EFI_SUCCESS},
      {"string and number comparisons",
       "@echo -off\nif /i ABC == abc then\n echo 1\nendif\nif ABC == abc then\n echo 2\nendif\n"
       "if 0x10 gt 9 then\n echo 3\nendif\nif abc lt abd then\n echo 4\nendif\nif 2 ule 1 then\n echo 5\nendif\n",
       u"run.nsh", "1\r\n3\r\n4\r\n", EFI_SUCCESS},
      {"negative numbers, signed and unsigned, and a lone minus compared as text",
       "@echo -off\nif -1 lt 0 then\n echo 1\nendif\nif -0x10 lt -9 then\n echo 2\nendif\n"
       "if -1 ult 0 then\n echo 3\nendif\nif -1 ugt 0 then\n echo 4\nendif\nif - lt 0 then\n echo 5\nendif\n",
       u"run.nsh", "1\r\n2\r\n4\r\n5\r\n", EFI_SUCCESS},
      {"if exist", "@echo -off\nif exist RECITE.EFI then\n echo yes\nendif\nif exist gone then\n echo no\nendif\n",
       u"run.nsh", "yes\r\n", EFI_SUCCESS},
      {"a loop of if and goto",
       "@echo -off\nset -v n a\n:again\necho n=%n%\nif %n% == aaa then\n  goto done\nendif\nset -v n %n%a\n"
       "goto again\n:done\necho out\n",
       u"run.nsh", "n=a\r\nn=aa\r\nn=aaa\r\nout\r\n", EFI_SUCCESS},
      {"nested if in a false branch is passed over whole",
       "@echo -off\nif a == b then\n if c == c then\n  echo inner\n endif\n echo outer\nelse\n echo other\nendif\n",
       u"run.nsh", "other\r\n", EFI_SUCCESS},
      {"for over words, nested", "@echo -off\nfor %a in x y\n for %b in 1 2\n  echo %a%b\n endfor\nendfor\n",
       u"run.nsh", "x1\r\nx2\r\ny1\r\ny2\r\n", EFI_SUCCESS},
      {"goto out of a for ends the loop",
       "@echo -off\nfor %a in 1 2 3\n  echo a=%a\n  if %a == 2 then\n    goto out\n  endif\nendfor\n:out\necho "
       "outside\n",
       u"run.nsh", "a=1\r\na=2\r\noutside\r\n", EFI_SUCCESS},
      {"a loop left by goto leaves no variable behind, and the next loop runs whole",
       "@echo -off\nfor %a in 1 2 3\n  goto out\nendfor\n:out\necho [%a]\nfor %b in x y\n  echo b=%b\nendfor\n",
       u"run.nsh", "[%a]\r\nb=x\r\nb=y\r\n", EFI_SUCCESS},
      {"/s compares numbers as text",
       "@echo -off\nif 0x10 eq 16 then\n echo 1\nendif\nif /s 0x10 eq 16 then\n echo 2\nendif\n"
       "if /s 10 gt 9 then\n echo 3\nendif\nif 10 gt 9 then\n echo 4\nendif\n",
       u"run.nsh", "1\r\n4\r\n", EFI_SUCCESS},
      {"goto a label that is not there", "@echo -off\ngoto nowhere\necho after\n", u"run.nsh",
       "goto: the label 'nowhere' was not found\r\n", EFI_NOT_FOUND},
      {"an if without endif", "@echo -off\nif a == b then\necho x\n", u"run.nsh", "if: no matching endif\r\n",
       EFI_INVALID_PARAMETER},
  });
}

TEST(ShellScript, StartupScriptRunsWhenAsked) {
  ScratchVolume volume;
  volume.image(apps::kRecite, "Recite.efi").file("startup.nsh", "@echo -off\nset -v greeting hi\nrecite.efi go\n");
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  const auto status = platform->runStartupScript();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // The variable was set inside the startup script, so finding it here shows that such settings
  // stay with the platform after the script ends.
  ASSERT_TRUE(platform->runCommandLine(u"echo %greeting%"));
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), "FS0:\\recite.efi\r\ngo\r\nhi\r\n");

  // Without the file there is no script to give a status, so the result is an error text, and it
  // names the option that asked for the script.
  ScratchVolume empty;
  auto none = empty.platform();
  const auto missing = none->runStartupScript();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "--startup: FS0: has no startup.nsh");
}

}  // namespace
