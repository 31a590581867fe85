// Redirection and pipes: what reaches the console, what lands in the files
// of the volume, and what each command's standard streams carry.
#include "Common/ScratchVolume.h"
#include "Support/Describe.h"

#include <string>
#include <vector>

namespace {

using apps::ScratchVolume;

// UCS-2 little-endian bytes of ASCII text, after the byte-order mark when asked.
std::string Wide(std::string_view text, bool mark = true) {
  // The mark holds no zero byte, so the string made from the literal keeps both of its bytes.
  std::string bytes = mark ? "\xFF\xFE" : "";
  // The braces make a string of exactly these two characters; with parentheses the character's
  // code would be taken as a length. "Hi" becomes H, 0, i, 0, which is right for ASCII alone.
  for (const char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// A file to read back once the lines have run, named from the volume's root with '/', as in
// sub/log.txt. The bytes are compared raw, so the mark and the line breaks count.
struct FileAfter {
  const char* name;
  std::string bytes;
};

// The lines run in order on one platform, and conOut is the console text of them all together.
struct Case {
  const char* what;
  std::vector<std::u16string> lines;
  std::string conOut;
  std::vector<FileAfter> files;
  // Cases that expect no error text leave this out; it is compared all the same, so a stray
  // message fails them.
  std::string stdErr = "";
};

// Some names are capitalised here while the lines say recite.efi or probe.efi, so the cases also
// rely on file names matching without regard to case.
void Populate(ScratchVolume& volume) {
  volume.image(apps::kRecite, "Recite.efi")
      .image(apps::kKickoff, "Kickoff.efi")
      .image(apps::kShellProbe, "Probe.efi")
      .folder("sub")
      .file("in.txt", Wide("typed in"));
}

TEST(ShellRedirection, OutputGoesToTheFileAsTheShellWritesIt) {
  // Encoding goes with the operator, not the line: '> out.txt' gives UCS-2 with a mark, while '2>a
  // err.txt' beside it gives the 12 plain bytes of its text. OUT.TXT and out.txt are one file, so
  // the append lands after "one".
  const Case cases[] = {
      {"> writes UCS-2 with a byte-order mark, and type shows it with its closing line break",
       {u"recite.efi a \"b c\" > out.txt", u"type out.txt"},
       "FS0:\\recite.efi\r\na\r\nb c\r\n\r\n",
       {{"out.txt", Wide("FS0:\\recite.efi\r\na\r\nb c\r\n")}}},
      {"words after the target are not the command's",
       {u"recite.efi > out.txt a \"b c\""},
       "",
       {{"out.txt", Wide("FS0:\\recite.efi\r\n")}}},
      {"> replaces, >> appends without a second mark",
       {u"echo old > out.txt", u"echo one > OUT.TXT", u"echo two >> out.txt"},
       "",
       {{"out.txt", Wide("one\r\ntwo\r\n")}}},
      {">a and >>a write ASCII",
       {u"echo one >a out.txt", u"recite.efi two >>a out.txt"},
       "",
       {{"out.txt", "one\r\nFS0:\\recite.efi\r\ntwo\r\n"}}},
      {"a quoted or escaped operator is an argument",
       {u"recite.efi \">\" ^> x"},
       "FS0:\\recite.efi\r\n>\r\n>\r\nx\r\n",
       {}},
      {"an image started through Execute writes where its parent does",
       {u"kickoff.efi > sub\\log.txt"},
       "",
       {{"sub/log.txt", Wide("FS0:\\recite.efi\r\na1\r\nb2\r\nc3\r\n")}}},
      {"a command's own streams: StdOut and StdErr to files, StdIn from one",
       {u"probe.efi streams < in.txt > out.txt 2>a err.txt"},
       "",
       {{"out.txt", Wide("StdIn: Success [typed in]\r\nvia StdOut\r\n")}, {"err.txt", "via StdErr\r\n"}}},
      {"the console streams when nothing is redirected",
       {u"probe.efi streams"},
       "StdIn: Success []\r\nvia StdOut\r\n",
       {},
       "via StdErr\r\n"},
      {">v sets a variable, >>v adds to it",
       {u"echo one >v cap", u"echo two >>v cap", u"set cap"},
       "cap = one\r\ntwo\r\n\r\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchVolume volume;
    Populate(volume);
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    for (const auto& line : c.lines) {
      // Two outcomes are kept apart: an error text when the line could not be carried out, else
      // the command's EFI status, which may be read once the first is ruled out.
      const auto status = platform->runCommandLine(line);
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(*status, EFI_SUCCESS);
    }
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), c.conOut);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::StdErr), c.stdErr);
    for (const FileAfter& file : c.files) EXPECT_EQ(volume.read(file.name), file.bytes) << file.name;
    apps::ExpectCleanRun(*platform);
  }
}

TEST(ShellRedirection, APipeRunsBothCommands) {
  struct Pipe {
    std::u16string line;
    std::string conOut;
  };
  // In the cases above '>' took both lines of the probe, whereas a pipe takes what goes to StdOut:
  // the first probe's own StdIn line still reaches the console.
  const Pipe pipes[] = {
      // As on a real shell: both Recites' lines reach the console.
      {u"recite.efi x y | recite.efi z", "FS0:\\recite.efi\r\nx\r\ny\r\nFS0:\\recite.efi\r\nz\r\n"},
      // What the first writes to its StdOut is the second's StdIn.
      {u"probe.efi streams | probe.efi streams",
       "StdIn: Success []\r\nStdIn: Success [via StdOut\r\n]\r\nvia StdOut\r\n"},
      // Read six bytes at a time: its 12 code units (a pipe has no mark) in four reads, then one that gives none.
      {u"probe.efi streams | probe.efi read-all",
       "StdIn: Success []\r\nStdIn to its end: Success in 0x5 reads [via StdOut\r\n]\r\n"
       "StdIn after its end: Success 0x0\r\n"},
  };
  for (const Pipe& pipe : pipes) {
    ScratchVolume volume;
    Populate(volume);
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(pipe.line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), pipe.conOut);
    apps::ExpectCleanRun(*platform);
  }
}

// These lines fail in runCommandLine itself, with an error text in place of an EFI status.
TEST(ShellRedirection, TargetsStayInsideTheVolume) {
  struct Refusal {
    std::u16string line;
    std::string error;
  };
  // A target outside FS0: is turned down by its path; one that is inside but cannot be opened
  // carries the text of the status. The wording is "to" for outputs and "from" for inputs.
  const Refusal refusals[] = {
      {u"echo x > ..\\out.txt", "cannot redirect to '..\\out.txt': not a file on FS0:"},
      {u"echo x > fs1:\\out.txt", "cannot redirect to 'fs1:\\out.txt': not a file on FS0:"},
      {u"echo x > sub", "cannot redirect to 'sub': " + host::statusText(EFI_ACCESS_DENIED)},
      {u"recite.efi < gone.txt", "cannot redirect from 'gone.txt': " + host::statusText(EFI_NOT_FOUND)},
      {u"echo x >", "'>' has no target"},
  };
  for (const Refusal& refusal : refusals) {
    ScratchVolume volume;
    Populate(volume);
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(refusal.line);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), refusal.error);
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), "") << "the command did not run";
    // recite.efi < gone.txt names an image, so an empty list shows that streams are opened before
    // anything starts.
    EXPECT_TRUE(platform->imageRuns().empty());
  }
  ScratchVolume volume;
  Populate(volume);
  // A read-only volume is a platform option, so this platform is built from options of its own.
  // The line is an ordinary one that would succeed on a writable volume.
  host::PlatformOptions options = apps::Options();
  options.volume = volume.path();
  options.readOnlyVolume = true;
  auto platform = apps::MakePlatform(options);
  const auto status = platform->runCommandLine(u"echo x > out.txt");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "cannot redirect to 'out.txt': " + host::statusText(EFI_WRITE_PROTECTED));
}

}  // namespace
