// The uefi-host command as people run it: what it prints and its exit status.
#include "Common/ScratchFolder.h"
#include "Shell/ShellWorld.h"
#include "Support/Describe.h"

#include <Uefi.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <string>

namespace {

// What one finished run of uefi-host left behind. RunUefiHost fills it after the process has
// ended, and the tests then compare its members. The two streams were caught in separate files, so
// how lines of one fell between lines of the other can't be told from here.
struct Outcome {
  // The exit status from 0 to 255, or -1 when the process that std::system waited for did not exit
  // normally. No test expects -1, so such an end fails each comparison.
  int exit;
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode, so the CR LF that images print stays as it is. A file that
// can't be opened gives an empty string, the same as an empty file, so an expected "" alone
// doesn't prove that the file was there.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Runs uefi-host with the given shell-quoted arguments and standard input, in
// the folder `directory` when one is given.
Outcome RunUefiHost(const std::string& arguments, const std::string& input = "", const std::string& directory = "") {
  // The files for the three streams get a folder of their own, apart from the volume and from
  // `directory`, so they don't turn up on the FS0: that a test looks at.
  const ScratchFolder dirFolder("command");
  const std::filesystem::path& dir = dirFolder.path();
  // The stream is a temporary that closes at the end of this statement, so the input is flushed to
  // disk before the command below opens it. Binary mode keeps the CR LF and NUL bytes that some
  // cases send.
  std::ofstream(dir / "in", std::ios::binary) << input;
  // With directory "/t" and arguments "./hello.efi a" this gives cd '/t' && BINARY ./hello.efi a
  // <DIR/in >DIR/out 2>DIR/err. The redirections belong to uefi-host and are opened after the cd,
  // so DIR must not depend on the current directory. Only `directory` is quoted: it must hold no
  // single quote, and the binary's path and DIR no blank. When the cd fails, uefi-host doesn't
  // start and both outputs read as empty.
  const std::string command = (directory.empty() ? "" : "cd '" + directory + "' && ") + UEFI_HOST_BINARY + " " +
                              arguments + " <" + (dir / "in").string() + " >" + (dir / "out").string() + " 2>" +
                              (dir / "err").string();
  // std::system gives a wait status, not an exit status: on Linux an exit with 2 comes back as
  // 512. The macros in the next line take it apart.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir / "out"), Slurp(dir / "err")};
}

// One run of uefi-host: its arguments and standard input, and all it must give back.
struct Expected {
  // Shown by SCOPED_TRACE when a check fails; it has no effect on the run.
  const char* name;
  // Goes to the host's sh unchanged, so single quotes here are sh's and are gone before uefi-host
  // sees its arguments. Double quotes inside them reach uefi-host.
  std::string arguments;
  std::string input;
  int exit;
  // Compared whole, like err, so an extra line fails the run as surely as a missing one. Console
  // lines end in CR LF, while uefi-host's own messages on stderr end in LF.
  std::string out;
  std::string err;
};

// Uses EXPECT and not ASSERT, so one failing run still lets the others be checked. Each run is a
// new process with its own input, and no `directory` is passed: the runs start in the test's
// current directory.
void ExpectRuns(std::span<const Expected> runs) {
  for (const Expected& run : runs) {
    SCOPED_TRACE(run.name);
    const Outcome outcome = RunUefiHost(run.arguments, run.input);
    EXPECT_EQ(outcome.exit, run.exit);
    EXPECT_EQ(outcome.out, run.out);
    EXPECT_EQ(outcome.err, run.err);
  }
}

// The tests put further options and the command line behind this with a blank. The folder isn't
// quoted, so its path must hold no blank.
const std::string kVolume = std::string("--volume ") + EFI_IMAGES_DIR;
// Statuses as the host names them: a UINTN of the images' width.
const char* const kNotFound = EFI_BY_WIDTH("0x8000000E", "0x800000000000000E");
// An error status has the top bit of its width set and its number in the low bits. Device Error is
// 7, so it reads 0x80000007 for 32-bit images and 0x8000000000000007 for 64-bit ones.
const char* const kDeviceError = EFI_BY_WIDTH("0x80000007", "0x8000000000000007");
const char* const kOutOfResources = EFI_BY_WIDTH("0x80000009", "0x8000000000000009");
const char* const kAborted = EFI_BY_WIDTH("0x80000015", "0x8000000000000015");
const char* const kAccessDenied = EFI_BY_WIDTH("0x8000000F", "0x800000000000000F");
// All bits set in either width. The host has no name for this status, so the message expected for
// it holds the bare number, without the "Name (number)" form of the others.
const char* const kNotStartedByAShell = EFI_BY_WIDTH("0xFFFFFFFF", "0xFFFFFFFFFFFFFFFF");
// The same option for the folder of images made for tests, such as events.efi and reset.efi;
// kVolume has kickoff.efi and recite.efi.
const std::string kTestImages = std::string("--volume ") + EFI_TEST_IMAGES_DIR;

// The longest line the shell takes, 4,194,304 code units: recite.efi and one word.
const std::string kLongestWord((4u << 20) - std::string("recite.efi ").size(), 'a');

// A command that succeeds gives 0, an image that ends with an error or a warning 1, and a name
// found nowhere 127. In a pipe the right-hand command decides: 'nothere | recite.efi z' gives 0
// and 'recite.efi z | nothere' gives 127. A blank line runs nothing and so keeps the 127 of the
// line before. The warning of staledata, 0x5, counts as 1 although its top bit is clear.
TEST(UefiHostCommand, ExitStatusTellsWhatBecameOfTheLastCommand) {
  // recite.efi prints its own path and then each argument on a line. With --fail-output 2 the
  // second write fails: a1 is missing, b2 still appears, and the error comes out as the final
  // status. A status given in its 64-bit form must be reported in the images' width. With 2:0x1, a
  // warning, the text is still printed and the run ends with 0. The longest line is 11 code units
  // of "recite.efi " and a word of 4,194,293, together 4,194,304.
  const Expected cases[] = {
      {"the demo", kVolume + " kickoff.efi", "", 0, "FS0:\\recite.efi\r\na1\r\nb2\r\nc3\r\n", ""},
      {"the demo through a 1.x shell", kVolume + " --shell 1.x kickoff.efi", "", 0,
       "FS0:\\recite.efi\r\na1\r\nb2\r\nc3\r\n", ""},
      {"words joined into one line", kVolume + " -- recite.efi '\"two words\"' x", "", 0,
       "FS0:\\recite.efi\r\ntwo words\r\nx\r\n", ""},
      {"lines from standard input", kVolume, "recite.efi a\n\nRecite b\n", 0,
       "FS0:\\recite.efi\r\na\r\nFS0:\\Recite.efi\r\nb\r\n", ""},
      // As a file written on another system has them: the CR is no part of the line.
      {"lines from standard input that end in CR LF", kVolume, "recite.efi a\r\n\r\nrecite.efi \"b c\"\r\n", 0,
       "FS0:\\recite.efi\r\na\r\nFS0:\\recite.efi\r\nb c\r\n", ""},
      {"an unknown command", kVolume + " nothere", "", 127, "",
       std::string("uefi-host: nothere: not found on FS0: (") + EFI_IMAGES_DIR + ")\n"},
      {"a failing console", kVolume + " --fail-output 2 recite.efi a1 b2", "", 1, "FS0:\\recite.efi\r\nb2\r\n",
       std::string("uefi-host: recite.efi: Device Error (") + kDeviceError + ")\n"},
      {"a failing console's status as X64 prints it", kVolume + " --fail-output 2:0x8000000000000007 recite.efi a1 b2",
       "", 1, "FS0:\\recite.efi\r\nb2\r\n",
       std::string("uefi-host: recite.efi: Device Error (") + kDeviceError + ")\n"},
      {"no console", kVolume + " --no-console recite.efi a1", "", 1, "",
       std::string("uefi-host: recite.efi: Device Error (") + kDeviceError + ")\n"},
      {"no shell", kVolume + " --shell none recite.efi a1", "", 1, "",
       std::string("uefi-host: recite.efi: ") + kNotStartedByAShell + "\n"},
      {"no pool", kVolume + " --pool-limit 0 recite.efi a1", "", 1, "",
       std::string("uefi-host: recite.efi: Out of Resources (") + kOutOfResources + ")\n"},
      {"keys typed", kTestImages + " --keys aq events.efi keys", "", 0, "key 0x0 0x0 0x61\r\nkey 0x0 0x0 0x71\r\n", ""},
      {"keys by name", kTestImages + " --keys '{Up}{F1}q' events.efi keys", "", 0,
       "key 0x0 0x1 0x0\r\nkey 0x0 0xB 0x0\r\nkey 0x0 0x0 0x71\r\n", ""},
      {"a wait for a key that never comes", kTestImages + " events.efi pause", "", 1, "ReadKeyStroke 0x80000006\r\n",
       std::string("uefi-host: events.efi waits for a key, and no key is left to read (give keys with --keys)\n"
                   "uefi-host: events.efi: Aborted (") +
           kAborted + ")\n"},
      {"a 1 MiB argument on standard input", kVolume, "recite.efi " + std::string(1 << 20, 'x') + "\n", 0,
       "FS0:\\recite.efi\r\n" + std::string(1 << 20, 'x') + "\r\n", ""},
      {"the longest line the shell takes", kVolume, "recite.efi " + kLongestWord + "\n", 0,
       "FS0:\\recite.efi\r\n" + kLongestWord + "\r\n", ""},
      {"an empty line keeps the last status", kVolume, "nothere\n\n", 127, "",
       std::string("uefi-host: line 1 of standard input: nothere: not found on FS0: (") + EFI_IMAGES_DIR + ")\n"},
      {"an unknown command piped into another", kVolume + " 'nothere | recite.efi z'", "", 0,
       "'nothere' is not recognized as an internal or external command, operable program, or script file.\r\n"
       "FS0:\\recite.efi\r\nz\r\n",
       ""},
      {"a command piped into an unknown one", kVolume + " 'recite.efi z | nothere'", "", 127,
       "FS0:\\recite.efi\r\nz\r\n", std::string("uefi-host: nothere: not found on FS0: (") + EFI_IMAGES_DIR + ")\n"},
      {"an image that ends with a warning", std::string("--volume ") + EFI_TEST_IMAGES_DIR + " staledata", "", 1, "",
       "uefi-host: staledata: Warning Stale Data (0x5)\n"},
      {"a console that warns of a glyph it lacks", kVolume + " --fail-output 2:0x1 recite.efi a1 b2", "", 0,
       "FS0:\\recite.efi\r\na1\r\nb2\r\n", ""},
      {"a reset with success", kTestImages + " reset.efi", "", 0, "",
       "uefi-host: reset.efi called RuntimeServices.ResetSystem (EfiResetCold, Success (0x0)): the run ends\n"},
      {"a reset reads no more lines", kTestImages, "reset.efi why\nreset.efi\n", 1, "",
       std::string("uefi-host: reset.efi called RuntimeServices.ResetSystem (EfiResetShutdown, Device Error (") +
           kDeviceError + "), u\"fan failed\"): the run ends\nuefi-host: reset.efi: Device Error (" + kDeviceError +
           ")\n"},
  };
  ExpectRuns(cases);
}

// Console text reaches standard output as UTF-8, written into the stream's
// buffer where it has room and through a chunk where it has not.
TEST(UefiHostCommand, ConsoleTextIsUtf8OnStandardOutput) {
  // Repeats two ASCII letters and one two-byte character, so that the count of code units and the
  // count of bytes differ. Code that took one for the other would cut the text short or split a
  // character.
  std::string longWord;
  for (int i = 0; i < 3000; ++i) longWord += "ab\xC3\xA9";  // 9,000 code units, 12,000 bytes
  // The first row has characters of two, three and four bytes in UTF-8; the last of them is a
  // surrogate pair in the shell's UTF-16. In the second row "after" must follow the long word, so
  // text that goes round the buffer may not overtake or fall behind text that goes through it.
  const Expected cases[] = {
      {"text beyond ASCII", kVolume, "recite.efi caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", 0,
       "FS0:\\recite.efi\r\ncaf\xC3\xA9\r\n\xE2\x82\xAC\r\n\xF0\x9F\x98\x80\r\n", ""},
      {"one write longer than the stream's buffer", kVolume, "echo " + longWord + "\necho after\n", 0,
       longWord + "\r\nafter\r\n", ""},
  };
  ExpectRuns(cases);
}

// Status 2 is for what could not be run at all, apart from the 1 of a command that ran and failed
// and the 127 of a name not found. Standard output is not checked, because in some rows an earlier
// line does run: "recite.efi a" comes before the line of too many bytes.
TEST(UefiHostCommand, WhatCannotRunIsOneLineAndStatusTwo) {
  const ScratchFolder notAnImageFolder("not-an-image");
  const std::filesystem::path& notAnImage = notAnImageFolder.path();
  // Serves two rows: as an image that is found by name but refused for its content, and as a plain
  // file given where --volume needs a folder.
  std::ofstream(notAnImage / "text.efi") << "not a PE image\n";
  // The start of what gnu-efi's link makes before objcopy: an ELF shared object, of machine x86-64 (62) or i386 (3).
  const auto elf = [](char machine) {
    // The literal is split after \x7F because the E of ELF is a hex digit and would be read as
    // part of the escape. The length 7 covers the four magic bytes and the three after them; 57
    // zeros bring the header to 64 bytes, the size of a 64-bit ELF header.
    std::string header = std::string(
                             "\x7F"
                             "ELF\x02\x01\x01",
                             7) +
                         std::string(57, '\0');
    // Byte 18 is the low byte of the machine number, which is little-endian here, so one char is
    // enough for 62, 3 and 40. The rest of the header is the same for the three files: the objcopy
    // target in the message can only come from this byte.
    header[18] = machine;
    return header;
  };
  std::ofstream(notAnImage / "hello.so", std::ios::binary) << elf(62);
  std::ofstream(notAnImage / "hello32.so", std::ios::binary) << elf(3);
  std::ofstream(notAnImage / "arm.so", std::ios::binary) << elf(40);
  // The link itself lies in the volume and its target outside. The name "away" is found as
  // away.efi, so the row expects Access Denied with status 2 and not the 127 of a missing name.
  std::filesystem::create_symlink(std::filesystem::path(EFI_IMAGES_DIR) / "recite.efi", notAnImage / "away.efi");
  struct Case {
    const char* name;
    std::string arguments;
    // Texts that end in a line feed pin the whole line, because the test also allows just one line
    // feed. The others leave the end open, such as the list of key names.
    std::string message;  // the start of the one line on stderr
    // The default lets rows that need no standard input leave the field out.
    std::string input = "";
  };
  // "recite.efi a" is 12 characters, so the NUL stands at column 13; the length 15 is given
  // because a plain literal would end at that NUL. The same 12 and the 4,194,293 of kLongestWord
  // make 4,194,305, one past the limit. The byte limit is 3 x 4,194,304 = 12,582,912, since UTF-8
  // needs at most three bytes for a UTF-16 code unit: a longer line can't fit whatever it holds.
  const Case cases[] = {
    {"unknown option", "--bogus", "uefi-host: unknown option '--bogus'"},
    {"bad shell mode", "--shell 3.0 recite.efi", "uefi-host: unknown shell mode '3.0' (see --help)\n"},
    {"no timeout", "--timeout 0 recite.efi",
     "uefi-host: --timeout needs a number of seconds above 0 and up to 1000000000, not '0'\n"},
    {"a timeout that is no number", "--timeout=soon recite.efi",
     "uefi-host: --timeout needs a number of seconds above 0 and up to 1000000000, not 'soon'\n"},
    {"a misspelt option", "--timout 5 recite.efi", "uefi-host: unknown option '--timout'; did you mean '--timeout'?\n"},
    {"a memory size below the least", "--memory 8M recite.efi",
     "uefi-host: --memory needs a size from 16M to 1024G in whole pages, such as 512M, not '8M'\n"},
    {"a memory size that is no size", "--memory lots recite.efi",
     "uefi-host: --memory needs a size from 16M to 1024G in whole pages, such as 512M, not 'lots'\n"},
    {"a mode with a side of 0", "--gop 0x768 recite.efi",
     "uefi-host: --gop needs a mode WIDTHxHEIGHT from 1x1 to 4096x4096, such as 1024x768, not '0x768'\n"},
    {"a mode past the longest side", "--gop 4097x100 recite.efi", "uefi-host: --gop needs a mode WIDTHxHEIGHT"},
    {"a mode without its height", "--gop 1024 recite.efi", "uefi-host: --gop needs a mode WIDTHxHEIGHT"},
    {"a mode spelt otherwise", "--gop 1024*768 recite.efi", "uefi-host: --gop needs a mode WIDTHxHEIGHT"},
    {"a screenshot with nowhere to go", "--screenshot /nonexistent/folder/s.png recite.efi",
     "uefi-host: --screenshot: cannot write /nonexistent/folder/s.png: No such file or directory\n"},
    {"a console status of success", "--fail-output 2:0 recite.efi",
     "uefi-host: --fail-output needs a STATUS other than 0"},
    {"a key name that names no key", "--keys 'a{Esc}{Escape}' recite.efi",
     "uefi-host: --keys: '{Escape}' names no key (names: Esc, Up, Down,"},
    {"a console mode the consoles lack", "--console-mode 1 recite.efi",
     "uefi-host: --console-mode needs 0 (80x25) or 2 (100x31), not '1'\n"},
    {"a value missing", "--volume", "uefi-host: --volume needs a value"},
    {"missing volume", "--volume /nonexistent/volume recite.efi", "uefi-host: cannot open volume"},
    {"a volume that is a file", "--volume " + (notAnImage / "text.efi").string() + " recite.efi",
     "uefi-host: cannot open volume"},
    {"an unterminated quote", kVolume + " 'recite.efi \"open'", "uefi-host: cannot split"},
    {"a dangling caret", kVolume + " 'recite.efi a^'", "uefi-host: cannot split u\"recite.efi a^\": the line ends"},
    {"a NUL on standard input", kVolume,
     "uefi-host: line 1 of standard input: cannot run a line with a NUL at column 13",
     std::string("recite.efi a\0b\n", 15)},
    {"a line one code unit past the shell's limit", kVolume,
     "uefi-host: line 1 of standard input: cannot run a line of 4194305 code units: the shell takes at most 4194304\n",
     "recite.efi a" + kLongestWord + "\n"},
    {"a line that cannot be a command line", kVolume,
     "uefi-host: line 2 of standard input is longer than 12582912 bytes",
     "recite.efi a\n" + std::string(3 * (4u << 20) + 1, 'a') + "\n"},
    {"not an image", "--volume " + notAnImage.string() + " text.efi", "uefi-host: text.efi: no DOS header"},
    {"a gnu-efi .so before objcopy", "--volume " + notAnImage.string() + " hello.so",
     "uefi-host: hello.so: an ELF file, not a PE image: a gnu-efi .so becomes one with objcopy -O efi-app-x86_64 "
     "(see uefi-host(1))\n"},
    {"an IA32 one", (notAnImage / "hello32.so").string(),
     "uefi-host: hello32.so: an ELF file, not a PE image: a gnu-efi .so becomes one with objcopy -O efi-app-ia32 "
     "(see uefi-host(1))\n"},
    {"an ELF file of no EFI machine", "--volume " + notAnImage.string() + " arm.so",
     "uefi-host: arm.so: an ELF file, not a PE image\n"},
#if defined(__x86_64__)
    // The 64-bit build has no 32-bit worker beside it.
    {"an image of the other width", std::string("--volume ") + EFI_ALL_IMAGES_DIR + " kickoff.efi",
     "uefi-host: kickoff.efi: an i386 image (machine 0x14C) does not run on this x64 host (machine 0x8664)\n"},
#endif
    {"an image a link leads to outside the volume", "--volume " + notAnImage.string() + " away",
     std::string("uefi-host: away: cannot open: Access Denied (") + kAccessDenied + ")\n"},
  };
  for (const Case& run : cases) {
    SCOPED_TRACE(run.name);
    const Outcome outcome = RunUefiHost(run.arguments, run.input);
    EXPECT_EQ(outcome.exit, 2);
    // rfind with position 0 tries only the start of the text, so it gives 0 when the message is a
    // prefix and npos otherwise.
    EXPECT_EQ(outcome.err.rfind(run.message, 0), 0u) << outcome.err;
    // One line feed in all: no second message may follow the first, not even for a later step that
    // fails because of it.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
}

#if defined(__i386__)
// Each line's image runs in the worker of its width, chosen line by line; an
// image started by Execute runs in its parent's worker, so one of the other
// width is refused there.
TEST(UefiHostCommand, EachLineRunsInTheWorkerOfItsImagesWidth) {
  namespace fs = std::filesystem;
  // The volume mixes widths under names that differ: Kickoff.efi is IA32, and the other images,
  // Recite.efi among them, are X64. Either Kickoff starts the same Recite.efi, so Kickoff64
  // succeeds and Kickoff is refused.
  const ScratchFolder volumeFolder("both-widths");
  const std::filesystem::path& volume = volumeFolder.path();
  // The IA32 images lie in the folder itself and the X64 ones in its X64 subfolder.
  const fs::path ia32 = EFI_ALL_IMAGES_DIR, x64 = fs::path(EFI_ALL_IMAGES_DIR) / "X64";
  fs::copy_file(ia32 / "Kickoff.efi", volume / "Kickoff.efi");
  fs::copy_file(x64 / "Kickoff.efi", volume / "Kickoff64.efi");
  fs::copy_file(x64 / "Recite.efi", volume / "Recite.efi");
  // The literal is split because the c of "cite" is a hex digit and would be taken into the \xA9
  // escape.
  fs::copy_file(x64 / "Recite.efi", volume /
                                        "R\xC3\xA9"
                                        "cite.efi");
  fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / "X64" / "Hostile.efi", volume / "Hostile64.efi");
  // Only the first word is read to choose: it may be quoted, escaped or not
  // ASCII, and what follows it may be long.
  std::string longLine = "\"recite\".e^fi";
  // Quotes and caret fall away from the first word of longLine, so "recite".e^fi must be found as
  // recite.efi, the name that the output starts with.
  std::string longOut = "FS0:\\recite.efi\r\n";
  // Adds w0 to w2999, which makes a line of nearly 17,000 characters. Each word must come back on
  // a line of its own, so a line cut off on its way to the worker would show.
  for (int i = 0; i < 3000; ++i) {
    longLine += " w" + std::to_string(i);
    longOut += "w" + std::to_string(i) + "\r\n";
  }
  // The 64-bit worker is confined by its own filter: the x86_64 call is named.
  const ScratchFolder outside("outside");
  // The order goes back and forth between the widths: X64, IA32, then X64 again. Two of the lines
  // fail on purpose, and the lines after them must run as if nothing had happened.
  const Outcome outcome = RunUefiHost("--volume " + volume.string(),
                                      "kickoff64.efi\nkickoff.efi\nhostile64.efi execve " + outside.path().string() +
                                          "\nrecite.efi x\nr\xC3\xA9"
                                          "cite.efi \xC3\xA9\n" +
                                          longLine + "\n");
  // The folder was handed to hostile64.efi together with execve. If it is still empty, the call
  // was stopped before it could leave a file there.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // The status is that of the long recite line at the end; the refused kickoff.efi and the stopped
  // hostile64.efi don't count.
  EXPECT_EQ(outcome.exit, 0);
  EXPECT_EQ(outcome.out,
            "FS0:\\recite.efi\r\na1\r\nb2\r\nc3\r\nFS0:\\recite.efi\r\nx\r\n"
            "FS0:\\r\xC3\xA9"
            "cite.efi\r\n\xC3\xA9\r\n" +
                longOut);
  // A regular expression because the offset in the image depends on how it was built. regex_match
  // must match the whole text, so further messages fail the test. The statuses differ in width
  // within one run: kickoff.efi, an IA32 image, gives 0x80000003, and hostile64.efi gives
  // 0x8000000000000015.
  EXPECT_TRUE(std::regex_match(
      outcome.err,
      std::regex("uefi-host: recite\\.efi: an x64 image \\(machine 0x8664\\) does not run on this i386 host "
                 "\\(machine 0x14C\\)\n"
                 "uefi-host: kickoff\\.efi: Unsupported \\(0x80000003\\)\n"
                 "uefi-host: hostile64\\.efi stopped: SIGSYS \\(forbidden system call execve\\) at "
                 "hostile64\\.efi\\+0x[0-9A-F]+\n"
                 "uefi-host: hostile64\\.efi: Aborted \\(0x8000000000000015\\)\n")))
      << outcome.err;
}
#endif

#if defined(__i386__)
// The worker is chosen by the file the shell will run: the first word found
// from what the lines before left (the current directory, `path`, an alias, a
// variable), with .efi appended, past a pipe.
TEST(UefiHostCommand, TheWorkerIsChosenByTheFileTheShellFinds) {
  namespace fs = std::filesystem;
  const ScratchFolder volumeFolder("found-as-the-shell-finds");
  const fs::path& volume = volumeFolder.path();
  // Both copies below are X64 images under a 32-bit host. A file that was looked up wrongly would
  // get the wrong worker and be refused, or not be found, and either would leave a message on
  // stderr.
  const fs::path x64 = fs::path(EFI_ALL_IMAGES_DIR) / "X64";
  fs::create_directories(volume / "sub");
  fs::create_directories(volume / "tools");
  fs::copy_file(x64 / "Recite.efi", volume / "sub" / "Recite.efi");
  // Has a name and a folder of its own, so it can't be reached from the root by name alone: "far"
  // works only once `path` names tools.
  fs::copy_file(x64 / "Recite.efi", volume / "tools" / "Far.efi");
  // In turn, recite is found in sub after the cd, far through `path` after the cd back to the
  // root, r through its alias, and %w% as far through the variable. The last line has far on both
  // sides of the pipe. Each step rests on state that earlier lines set, so the order can't be
  // changed.
  const Outcome outcome = RunUefiHost("--volume " + volume.string(),
                                      "cd sub\n"
                                      "recite x\n"
                                      "cd \\\n"
                                      "set path FS0:\\tools\\\n"
                                      "far y\n"
                                      "alias r tools\\far.efi\n"
                                      "r z\n"
                                      "set w far\n"
                                      "%w% v\n"
                                      "far a | far b\n");
  EXPECT_EQ(outcome.exit, 0);
  EXPECT_EQ(outcome.out,
            "FS0:\\sub\\recite.efi\r\nx\r\n"
            "FS0:\\tools\\far.efi\r\ny\r\n"
            "FS0:\\tools\\far.efi\r\nz\r\n"
            "FS0:\\tools\\far.efi\r\nv\r\n"
            "FS0:\\tools\\far.efi\r\na\r\nFS0:\\tools\\far.efi\r\nb\r\n");
  EXPECT_EQ(outcome.err, "");
}
#endif

TEST(UefiHostCommand, AStoppedImageIsOneLineAndTheNextLineRuns) {
  const ScratchFolder volumeFolder("stopped");
  const std::filesystem::path& volume = volumeFolder.path();
  // Kept apart from Recite.efi, which comes from the other image folder. The test needs all three
  // in one volume because a run of one process must show that it goes on after the stops.
  for (const char* image : {"NullWrite.efi", "EndlessLoop.efi"}) {
    std::filesystem::copy_file(std::filesystem::path(EFI_TEST_IMAGES_DIR) / image, volume / image);
  }
  std::filesystem::copy_file(std::filesystem::path(EFI_IMAGES_DIR) / "Recite.efi", volume / "Recite.efi");
  // The limit of 0.1 s is what ends endlessloop; without it the run would hang. recite.efi comes
  // last so that its output and the exit status 0 prove that a stopped image doesn't end the run.
  const Outcome outcome =
      RunUefiHost("--timeout 0.1 --volume " + volume.string(), "nullwrite.efi\nendlessloop\nrecite.efi after\n");
  EXPECT_EQ(outcome.exit, 0) << "the last command succeeded";
  EXPECT_EQ(outcome.out, "FS0:\\recite.efi\r\nafter\r\n");
  // Two lines are expected for each stopped image. The first names the file, endlessloop.efi, and
  // the second the command as it was typed, endlessloop. The offsets are left open because they
  // depend on the build.
  EXPECT_TRUE(std::regex_match(
      outcome.err, std::regex(std::string("uefi-host: nullwrite.efi stopped: SIGSEGV \\(invalid access to 0x0\\) at "
                                          "nullwrite.efi\\+0x[0-9A-F]+\n"
                                          "uefi-host: nullwrite.efi: Aborted \\(") +
                              kAborted +
                              "\\)\n"
                              "uefi-host: endlessloop.efi stopped: SIGALRM \\(still running after 0.1 s\\) at "
                              "endlessloop.efi\\+0x[0-9A-F]+\n"
                              "uefi-host: endlessloop: Aborted \\(" +
                              kAborted + "\\)\n")))
      << outcome.err;
}

TEST(UefiHostCommand, AServiceThePlatformLacksIsNamedOnceAndGivesUnsupportedOrNull) {
  const std::string volume = kTestImages + " --shell both";
  // The image calls QueryCapsuleCapabilities twice and AddProt once, and prints what it got.
  // AddProt's 0x0 is a null value and not a status. The image prints the short form 0x80000003 in
  // both widths.
  const std::string out =
      "QueryCapsuleCapabilities 0x80000003\r\nQueryCapsuleCapabilities 0x80000003\r\nAddProt 0x0\r\n";
  // One message for each service although the first is called twice, in the order of the first
  // calls.
  const std::string named =
      "uefi-host: unprovided.efi called RuntimeServices.QueryCapsuleCapabilities, which this platform does not "
      "provide\n"
      "uefi-host: unprovided.efi called ShellEnvironment2.AddProt, which this platform does not provide\n";

  const Outcome plain = RunUefiHost(volume + " unprovided.efi");
  EXPECT_EQ(plain.exit, 0);
  EXPECT_EQ(plain.out, out);
  EXPECT_EQ(plain.err, named);

  // The trace still shows every call, each stub with what it returned and where in the image it was called.
  const Outcome traced = RunUefiHost(volume + " --trace unprovided.efi");
  EXPECT_EQ(traced.out, out);
  // The text stops before the offset, which depends on the build. The host prints this status in
  // the full width of the images, unlike the image's own output above.
  const std::string statusStub = std::string("RuntimeServices.QueryCapsuleCapabilities(...) = Unsupported (") +
                                 EFI_BY_WIDTH("0x80000003", "0x8000000000000003") +
                                 "), not provided by the platform [unprovided.efi+0x";
  const std::string valueStub = "ShellEnvironment2.AddProt(...) = 0, not provided by the platform [unprovided.efi+0x";
  std::size_t stubLines = 0;
  // Goes on from one past each match, so each call in the trace is counted once; the loop ends
  // when find gives npos.
  for (std::size_t at = traced.err.find(statusStub); at != std::string::npos;
       at = traced.err.find(statusStub, at + 1)) {
    ++stubLines;
  }
  EXPECT_EQ(stubLines, 2u) << traced.err;
  EXPECT_NE(traced.err.find(valueStub), std::string::npos) << traced.err;
  // Cuts `named` after its first line feed, which gives its two messages, each with its line feed.
  for (const std::string& line : {named.substr(0, named.find('\n') + 1), named.substr(named.find('\n') + 1)}) {
    // First and last match being the same place means that the message comes at most once. It also
    // holds when there is none, as both are then npos, so the next check is needed too.
    EXPECT_EQ(traced.err.find(line), traced.err.rfind(line)) << line;
    EXPECT_NE(traced.err.find(line), std::string::npos) << line;
  }
}

// An image that returns with EBX, ESI and EDI changed, as gnu-efi's IA32
// start-up code does, leaves the worker as it found it: run from the prompt,
// and as Kickoff's child, whose Execute returns and which then returns itself.
TEST(UefiHostCommand, RegistersAnImageShouldHaveKeptArePutBack) {
#if !defined(__i386__)
  // Returns from the test at this point. The rest is still compiled in the 64-bit build but
  // doesn't run there.
  GTEST_SKIP() << "the 64-bit image keeps its registers";
#endif
  const ScratchFolder volume("registers");
  std::filesystem::copy_file(std::filesystem::path(EFI_IMAGES_DIR) / "Kickoff.efi", volume.path() / "Kickoff.efi");
  // Copied under the name Recite.efi because that is the file Kickoff.efi starts. So one image
  // serves both as the command on the first line and as the child on the second.
  std::filesystem::copy_file(std::filesystem::path(EFI_TEST_IMAGES_DIR) / "RegistersLeft.efi",
                             volume.path() / "Recite.efi");
  const Outcome outcome = RunUefiHost("--volume " + volume.path().string(), "recite.efi\nkickoff.efi\n");
  EXPECT_EQ(outcome.exit, 0);
  // A worker upset by the changed registers would be reported here. The output isn't compared,
  // since only the return from the images matters.
  EXPECT_EQ(outcome.err, "");
}

// The global variables of a real machine in setup mode with Secure Boot off,
// as the worker of each line finds them: the firmware's own read-only on
// every line whatever the line before tried, what an image may set kept.
TEST(UefiHostCommand, AMachinesGlobalVariablesHoldFromLineToLine) {
  // The same value is expected in all six console variables, ConIn to ErrOutDev. The 146 hex
  // digits are the 73 bytes that the size states.
  const std::string console =
      "size 73 02010C00D041030A0000000001010600001F02010C00D041010500000000030E13000000000000C201000000000008010103"
      "0A14006560A6DF19B4D3119A2D0090273FC14D7FFF0400";
  // Gives the whole output of one line's image. `osIndications` is what the image finds before it
  // sets the variable itself, the one thing that differs between the lines. The attributes are
  // bits: 6 is boot and runtime access, and 7 adds non-volatile. Writing SecureBoot must fail with
  // 80000008, write protected.
  const auto run = [&](const std::string& osIndications) {
    return "SecureBoot 0 attr 6 size 1 00\r\n"
           "SetupMode 0 attr 6 size 1 01\r\n"
           "AuditMode 0 attr 6 size 1 00\r\n"
           "DeployedMode 0 attr 6 size 1 00\r\n"
           // SHA-256, RSA-2048 and X.509.
           "SignatureSupport 0 attr 6 size 48 2616C4C14C509240ACA941F936934328E866573C9C26344EAA14ED776E85B3B6A159C0A5"
           "E494A74A87B5AB155C2BF072\r\n"
           "OsIndicationsSupported 0 attr 6 size 8 0100000000000000\r\n"
           "OsIndications " +
           osIndications +
           "\r\n"
           "BootOptionSupport 0 attr 6 size 4 03000000\r\n"
           "Timeout 0 attr 7 size 2 0000\r\n"
           "ConIn 0 attr 7 " +
           console + "\r\nConOut 0 attr 7 " + console + "\r\nErrOut 0 attr 7 " + console + "\r\nConInDev 0 attr 6 " +
           console + "\r\nConOutDev 0 attr 6 " + console + "\r\nErrOutDev 0 attr 6 " + console +
           "\r\nPK 8000000E\r\nKEK 8000000E\r\ndb 8000000E\r\ndbx 8000000E\r\n"
           "Set SecureBoot 80000008\r\n"
           "Set PK plainly 80000002\r\n"
           "Set PK authenticated 8000001A\r\n"
           "Set db plainly 80000002\r\n"
           "Set OsIndications 0\r\n"
           "OsIndications 0 attr 7 size 8 0100000000000000\r\n";
  };
  // The same command twice in one process: the second line sees what the first left behind.
  const Outcome outcome = RunUefiHost(kTestImages, "globalvariables\nglobalvariables\n");
  EXPECT_EQ(outcome.exit, 0);
  // The first line finds no OsIndications, 8000000E, and sets it. The second finds it with
  // attributes 7 and the value just written, while the rest must read as before.
  EXPECT_EQ(outcome.out, run("8000000E") + run("0 attr 7 size 8 0100000000000000"));
  EXPECT_EQ(outcome.err, "");
}

// 0x8000001A EFI_SECURITY_VIOLATION, 0x80000002 EFI_INVALID_PARAMETER, 0x80000003 EFI_UNSUPPORTED.
TEST(UefiHostCommand, SecureBootKeysEnrolInSetupModeWhichThePkEndsForTheLinesAfter) {
  const std::string said =
      "uefi-host: globalvariables.efi wrote the variable db with authenticated access, which "
      "this platform cannot verify: EFI_UNSUPPORTED\n";
  const Outcome outcome = RunUefiHost(kTestImages, "globalvariables keys\nglobalvariables keys\n");
  EXPECT_EQ(outcome.exit, 0);
  // The order counts: db and KEK are set while the machine is in setup mode, and PK comes last
  // because it ends that mode, after which a write to db fails with 80000003. The append makes db
  // 76 + 76 = 152 bytes. The attributes are hex: 27 is the 7 of a kept variable and 0x20 for
  // time-based authenticated writes. Each malformed KEK or PK is refused before a good one is set,
  // so it can't have changed the mode.
  const std::string first =
      "SetupMode 0 attr 6 size 1 01\r\n"
      "Set db 0\r\n"
      "db 0 attr 27 size 76\r\n"
      "Append db 0\r\n"
      "db 0 attr 27 size 152\r\n"
      "Set KEK, a descriptor of another revision 8000001A\r\n"
      "Set KEK, a list past its data 80000002\r\n"
      "Set KEK without runtime access 80000002\r\n"
      "Set KEK 0\r\n"
      "Set PK, two signatures 80000002\r\n"
      "Set PK 0\r\n"
      "PK 0 attr 27 size 92\r\n"
      "SetupMode 0 attr 6 size 1 00\r\n"
      "SecureBoot 0 attr 6 size 1 00\r\n"
      "Set db in user mode 80000003\r\n";
  EXPECT_TRUE(outcome.out.starts_with(first)) << outcome.out;
  // The PK is kept with the lines' NVRAM: the next machine starts in user mode, and keys the PK has not signed fail.
  const std::string next = "SetupMode 0 attr 6 size 1 00\r\nSet db 80000003\r\ndb 0 attr 27 size 152\r\n";
  EXPECT_NE(outcome.out.find(next, first.size()), std::string::npos) << outcome.out;
  // The refusal is expected at the end of `first` and again in `next`, so the message must come
  // twice. Only the start is compared, as the second line goes on to try other writes.
  EXPECT_TRUE(outcome.err.starts_with(said + said)) << outcome.err;
}

TEST(UefiHostCommand, VariablesFileKeepsNvramAcrossRuns) {
  const ScratchFolder dirFolder("variables");
  const std::filesystem::path& dir = dirFolder.path();
  const std::string arguments =
      "--volume " + std::string(EFI_TEST_IMAGES_DIR) + " --variables " + (dir / "nvram").string();
  // The file doesn't exist yet at the first run, which must create it. The second run uses the
  // same arguments, so the file is the only way for a variable to pass between them.
  const Outcome first = RunUefiHost(arguments + " variableprobe");
  const Outcome second = RunUefiHost(arguments + " variableprobe");
  // Has to be read before the next statement, which replaces the file's content.
  const std::string kept = Slurp(dir / "nvram");
  std::ofstream(dir / "nvram") << "not a variable\n";
  const Outcome malformed = RunUefiHost(arguments + " variableprobe");

  EXPECT_EQ(first.exit, 0) << first.err;
  // Shows that the first run began with nothing kept. Without this, ProbeKeep found by the second
  // run would prove nothing.
  EXPECT_EQ(first.out.rfind("Get ProbeKeep no room 8000000E 0 8000000E\r\n", 0), 0u) << first.out;
  // Asked with no room, ProbeKeep gives 80000005, buffer too small, and the size 4 it needs; then
  // the value is read. ProbeGone must still be missing, so it was not carried over.
  EXPECT_EQ(second.out.rfind("Get ProbeKeep no room 80000005 4 0 attr 7 size 4 kept\r\n"
                             "Get ProbeGone no room 8000000E 0 8000000E\r\n",
                             0),
            0u)
      << second.out;
  // A line of the file is GUID ATTRIBUTES NAME DATA. The search starts at the blank after the
  // GUID, so the GUID itself is left open.
  EXPECT_NE(kept.find(" 7 PlatformLang 656E00\n"), std::string::npos) << kept;
  EXPECT_EQ(malformed.exit, 2);
  // The number after the file's name is the line in that file, here its first and only one.
  EXPECT_EQ(malformed.err, "uefi-host: " + (dir / "nvram").string() +
                               ":1: the line is not GUID ATTRIBUTES NAME DATA with hex attributes and data\n");
  EXPECT_EQ(malformed.out, "") << "the file is read before the first line runs";
}

// A command typed as a path of the host runs from its folder, shown as FS0:
// read-only; a command found nowhere is one line naming where it was sought,
// and exit status 127; an error in a line says which line.
TEST(UefiHostCommand, PathsPeopleTypeAndCommandsFoundNowhere) {
  namespace fs = std::filesystem;
  const ScratchFolder dirFolder("paths");
  const fs::path& dir = dirFolder.path();
  const std::string here = dir.string(), images = EFI_IMAGES_DIR;
  // Two levels, so that a row can start in sub/deeper and go back up with ../../.
  fs::create_directories(dir / "sub" / "deeper");
  fs::copy_file(fs::path(EFI_IMAGES_DIR) / "Recite.efi", dir / "hello.efi");
  fs::copy_file(fs::path(EFI_IMAGES_DIR) / "Recite.efi", dir / "sub" / "my app.efi");
  std::ofstream(dir / "run.nsh") << "@echo -off\r\nhello.efi %1\r\n\"open\r\nnothere\r\nhello.efi end\r\n";
  const std::string notRecognized =
      "'nothere' is not recognized as an internal or external command, operable program, or script file.\r\n";
  struct Case {
    const char* name;
    std::string directory;
    std::string arguments;
    std::string input;
    int exit;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"./x.efi", here, "./hello.efi a", "", 0, "FS0:\\hello.efi\r\na\r\n", ""},
      {"../x.efi", here + "/sub/deeper", "../../hello.efi", "", 0, "FS0:\\hello.efi\r\n", ""},
      {"an absolute path", "/", here + "/hello.efi b", "", 0, "FS0:\\hello.efi\r\nb\r\n", ""},
      {"a path with a blank, given whole", here, "'./sub/my app.efi' c", "", 0, "FS0:\\my app.efi\r\nc\r\n", ""},
      {"a path as the first word of a quoted line", here, "'\"sub/my app.efi\" \"d e\"'", "", 0,
       "FS0:\\my app.efi\r\nd e\r\n", ""},
      {"a script, its errors named FILE:N", here, "./run.nsh x", "", 0,
       "FS0:\\hello.efi\r\nx\r\n" + notRecognized + "FS0:\\hello.efi\r\nend\r\n",
       "uefi-host: FS0:\\run.nsh:3: cannot split u\"\\\"open\": the quote at column 1 is never closed\n"},
      {"the folder is only read", here, "'./hello.efi a > out.txt'", "", 2, "",
       std::string("uefi-host: cannot redirect to 'out.txt': Write Protected (") +
           EFI_BY_WIDTH("0x80000008", "0x8000000000000008") + ")\n"},
      {"a path that names no file", here, "./nope.efi", "", 127, "", "uefi-host: ./nope.efi: no such file\n"},
      {"a path that names a folder", here, "sub/ x", "", 127, "",
       "uefi-host: sub/: a folder, not an image or a script\n"},
      {"a name found nowhere", here, "nothere a", "", 127, "",
       "uefi-host: nothere: not found on FS0: (" + here + ")\n"},
      {"a host path with --volume is a name on FS0:", here, "--volume " + images + " ./hello.efi", "", 127, "",
       "uefi-host: ./hello.efi: not found on FS0: (" + images + ")\n"},
      {"lines of standard input named by number", here, "--volume " + images, "recite.efi a\nnothere\n\"open\n", 2,
       "FS0:\\recite.efi\r\na\r\n",
       "uefi-host: line 2 of standard input: nothere: not found on FS0: (" + images +
           ")\nuefi-host: line 3 of standard input: cannot split u\"\\\"open\": the quote at column 1 is never "
           "closed\n"},
  };
  // Done here and not by ExpectRuns because these rows also choose the folder to start in.
  for (const Case& run : cases) {
    SCOPED_TRACE(run.name);
    const Outcome outcome = RunUefiHost(run.arguments, run.input, run.directory);
    EXPECT_EQ(outcome.exit, run.exit);
    EXPECT_EQ(outcome.out, run.out);
    EXPECT_EQ(outcome.err, run.err);
  }
  // Checked before the run below, which does create the file. The row that tried the redirection
  // without -w must not have left even an empty one.
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  const Outcome writable = RunUefiHost("-w './hello.efi a > out.txt'", "", here);
  EXPECT_EQ(writable.exit, 0) << writable.err;
  EXPECT_TRUE(fs::exists(dir / "out.txt"));
}

// A --variables file that could never be kept is refused before the first line runs, by its own name.
TEST(UefiHostCommand, AVariablesFileIsCheckedBeforeTheFirstLine) {
  const ScratchFolder dirFolder("variables-folder");
  const std::filesystem::path& dir = dirFolder.path();
  std::filesystem::create_directories(dir / "nvram-folder");
  // Its parent folder "gone" is never created, which is the fault that the first row expects to be
  // named.
  const std::string missing = (dir / "gone" / "nvram").string();
  // The empty output shows that "recite.efi a" didn't run: its first line would be
  // FS0:\recite.efi.
  const Expected cases[] = {
      {"a folder that does not exist", kVolume + " --variables " + missing + " recite.efi a", "", 2, "",
       "uefi-host: cannot keep the variables in " + missing + ": the folder " + (dir / "gone").string() +
           " does not exist\n"},
      {"a folder where the file should be",
       kVolume + " --variables " + (dir / "nvram-folder").string() + " recite.efi a", "", 2, "",
       "uefi-host: cannot read the variables file " + (dir / "nvram-folder").string() + ": Is a directory\n"},
  };
  ExpectRuns(cases);
}

// FS0: changes only where the user asked for it: a folder they named, or the current one with --writable.
TEST(UefiHostCommand, TheVolumeIsWrittenOnlyWhereTheUserAskedForIt) {
  struct Case {
    const char* name;
    std::string arguments;
    // Whether out.txt must exist afterwards. The expected exit status and message follow from it
    // too.
    bool written;
  };
  const Case cases[] = {
      {"the current directory by default", "", false},
      {"the current directory with --writable", "--writable", true},
      {"a folder named with --volume", "--volume .", true},
      {"a named folder --read-only", "-r -C .", false},
  };
  for (const Case& run : cases) {
    SCOPED_TRACE(run.name);
    // A new folder for each row, so an out.txt written in one row can't be taken for the work of
    // the next.
    const ScratchFolder hereFolder("here");
    const std::filesystem::path& here = hereFolder.path();
    std::filesystem::copy_file(std::filesystem::path(EFI_IMAGES_DIR) / "Recite.efi", here / "Recite.efi");
    // Each row starts in the folder that holds Recite.efi, so the default, "--volume ." and "-C ."
    // all mean the same place. Only the right to write there differs.
    const Outcome outcome = RunUefiHost(run.arguments + " 'recite.efi a > out.txt'", "", here.string());
    EXPECT_EQ(std::filesystem::exists(here / "out.txt"), run.written);
    // A refused redirection means the command wasn't run at all, hence 2 and not the 1 of a
    // command that failed.
    EXPECT_EQ(outcome.exit, run.written ? 0 : 2);
    EXPECT_EQ(outcome.err, run.written ? ""
                                       : std::string("uefi-host: cannot redirect to 'out.txt': Write Protected (") +
                                             EFI_BY_WIDTH("0x80000008", "0x8000000000000008") + ")\n");
  }
}

TEST(UefiHostCommand, HelpNamesEveryOption) {
  const Outcome outcome = RunUefiHost("--help");
  EXPECT_EQ(outcome.exit, 0);
  // The last two entries are not options but values for --shell.
  for (const char* option :
       {"--volume", "--writable", "--read-only", "--variables", "--shell", "--trace", "--fail-output", "--no-console",
        "--pool-limit", "--memory", "--gop", "--screenshot", "--timeout", "--keys", "--keys-file", "--console-mode",
        "--no-sandbox", "1.x-foreign-guid", "1.x+2.0-elsewhere"}) {
    EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
  }
  // The names come from the host's own table, so a world added there without a line in the help
  // fails here. The four blanks before the name and the one after it keep a short name from being
  // found inside a longer one, such as 1.x in 1.x-foreign-guid.
  for (const host::ShellWorld& world : host::shellWorlds()) {
    EXPECT_NE(outcome.out.find("    " + std::string(world.name) + " "), std::string::npos) << world.name;
  }
}

TEST(UefiHostCommand, ExitResetAndTheStartupScript) {
  const ScratchFolder volumeFolder("startup");
  const std::filesystem::path& volume = volumeFolder.path();
  std::filesystem::copy_file(std::filesystem::path(EFI_IMAGES_DIR) / "Recite.efi", volume / "Recite.efi",
                             std::filesystem::copy_options::overwrite_existing);
  // Sets the variable who, which the script's own command reads and which the command line reads
  // again. So the row shows that the script ran first and that what it set is still there.
  std::ofstream(volume / "startup.nsh") << "@echo -off\r\nset -v who startup\r\nrecite.efi %who%\r\n";
  // "b" must never be printed: exit 3 in the script ends the script and the run.
  std::ofstream(volume / "three.nsh") << "@echo -off\r\necho a\r\nexit 3\r\necho b\r\n";
  // Without --errexit the last line would run too; with it the script stops at nothere, and "two"
  // stays out of the output.
  std::ofstream(volume / "fails.nsh") << "@echo -off\r\nrecite.efi one\r\nnothere\r\nrecite.efi two\r\n";
  const std::string inVolume = "--volume " + volume.string();
  const std::string notRecognized =
      "'nothere' is not recognized as an internal or external command, operable program, or script file.\r\n";
  const std::string notFound =
      "uefi-host: line 2 of standard input: nothere: not found on FS0: (" + volume.string() + ")\n";
  const std::string reciteA = "FS0:\\recite.efi\r\na\r\n";
  // A value up to 255 becomes the exit status itself: exit 0x2A gives 42. A larger one can't be
  // passed on whole, as 300 would arrive as 44, so the run ends with 1 and the message gives it as
  // 0x12C. An unknown name gives 127 when it is typed as a line, but under --errexit a script that
  // stops at one gives 1 and Not Found, under the script's name.
  const Expected cases[] = {
      {"exit N ends the run with N", kVolume, "echo a\nexit 5\necho b\n", 5, "a\r\n", ""},
      {"exit N on the command line", kVolume + " exit 0x2A", "", 42, "", ""},
      {"exit N in a script ends the run", inVolume + " three.nsh", "", 3, "a\r\n", ""},
      {"exit past 255 is named", kVolume, "exit 300\n", 1, "", "uefi-host: exit: 0x12C\n"},
      {"without --errexit every line runs", inVolume, "recite.efi a\nnothere\nrecite.efi b\n", 0,
       reciteA + "FS0:\\recite.efi\r\nb\r\n", notFound},
      {"--errexit stops at the first line that fails", "--errexit " + inVolume, "recite.efi a\nnothere\nrecite.efi b\n",
       127, reciteA, notFound},
      {"-e stops at a failing status", "-e " + kVolume, "echo a\ntype missing.txt\necho b\n", 1,
       "a\r\ntype: Cannot open file - 'missing.txt'\r\n",
       std::string("uefi-host: type: Not Found (") + kNotFound + ")\n"},
      {"--errexit stops a script at its first failing line", "--errexit " + inVolume + " fails.nsh", "", 1,
       "FS0:\\recite.efi\r\none\r\n" + notRecognized,
       std::string("uefi-host: fails.nsh: Not Found (") + kNotFound + ")\n"},
      {"exit ends the run with its status", kVolume, "echo a\nexit " + host::hex(EFI_NOT_FOUND) + "\necho b\n", 1,
       "a\r\n", "uefi-host: exit: " + host::statusText(EFI_NOT_FOUND) + "\n"},
      {"exit 0 ends it well", kVolume, "exit\necho b\n", 0, "", ""},
      {"reset ends it, and says so", kVolume, "reset -s\necho b\n", 0, "",
       "uefi-host: reset: the run ends with a shutdown\n"},
      {"--startup runs startup.nsh first", "--startup --volume " + volume.string() + " recite.efi %who%", "", 0,
       "FS0:\\recite.efi\r\nstartup\r\nFS0:\\recite.efi\r\nstartup\r\n", ""},
      {"--startup without one", kVolume + " --startup recite.efi", "", 2, "",
       "uefi-host: --startup: FS0: has no startup.nsh\n"},
  };
  ExpectRuns(cases);
}

}  // namespace
