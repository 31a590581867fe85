/*
 * Renders one set of facts twice, as plain text filled to 80 columns for --help and as roff for
 * the manual page, and builds the version line besides. Both renderings walk options() in table
 * order and list the shell worlds beneath the option whose kind is ShellMode. The helpers append
 * to a string passed by reference, so the order of calls is the order of the output. The constants
 * hold plain text; for the page each one goes through roff() just before it is joined to markup,
 * and passing it through twice would show the escapes.
 */
#include "Tool/Manual.h"

#include "Shell/ShellWorld.h"
#include "Tool/Options.h"
#include "Tool/Version.h"

#include <algorithm>
#include <string_view>

namespace host::tool {
namespace {

// Leaves out the program's name, which the usage line and the SYNOPSIS section each write in their
// own form.
constexpr std::string_view kSynopsis = "[OPTION]... [--] [COMMAND LINE...]";
// The 32-bit build runs the images of both widths, X64 ones in the 64-bit
// worker beside it; the 64-bit build runs X64 images only.
#if defined(UEFI_HOST_BOTH_WIDTHS)
constexpr std::string_view kPurpose = "run IA32 and X64 UEFI shell applications against an emulated firmware and shell";
// Both branches of the #if must define this name, since it is the first element of kDescription.
constexpr std::string_view kWhatRuns =
    "Run IA32 and X64 UEFI shell applications (PE32 and PE32+ EFI images) natively, against an emulated firmware "
    "and an emulated UEFI shell.";
#else
// Stands after the dash in the page's NAME section, where whatis and apropos take their summary
// from, so it stays a single short phrase without a final period.
constexpr std::string_view kPurpose = "run X64 UEFI shell applications against an emulated firmware and shell";
constexpr std::string_view kWhatRuns =
    "Run X64 UEFI shell applications (PE32+ EFI images) natively, against an emulated firmware and an emulated "
    "UEFI shell.";
#endif

// The description's paragraphs, in --help and in the manual alike. The options come after the first two.
constexpr std::string_view kDescription[] = {
    kWhatRuns,
    "The words after the options, joined by single spaces, are one command line as typed at the shell prompt: "
    "the first word names an image on FS0: (found without regard to case, \".efi\" appended when it has no "
    "extension), or is a path of the host (./hello.efi, /abs/hello.efi, ../hello.efi) whose folder becomes FS0: "
    "when no --volume names one, the shell splits the line again by its own rules (blanks separate, \"...\" groups, ^ "
    "escapes), "
    "so quote the whole line to pass quotes through. With no words, command lines are read from standard input, "
    "one per line; empty lines are skipped. A line may use the shell's built-ins (help lists them), %variables%, "
    "redirection and pipes, and a script (.nsh) on FS0: runs line by line. exit and reset end the run.",
    "An option's value follows it as a word of its own or after =, as in --timeout=5; a long name may be "
    "shortened to any prefix that names one option only, and short forms go together (-xw) with a value "
    "last (-t5).",
    "Console text goes to stdout (StdErr's to stderr) as UTF-8, exactly as written, CR LF included.",
    "Each command line runs in a fresh worker process, of the width of the image it starts, so every command "
    "starts on a clean firmware and shell: "
    "nothing an image changed outlives its command but what a machine keeps, the files it wrote and the "
    "variables it set, and what a shell keeps between typed lines, the environment variables and aliases as set, "
    "the current directory, echo and %lasterror%; a script runs whole in one worker. The worker is confined "
    "before the first image instruction: no new privileges, an allow-list of system calls, no network, no "
    "signals beyond itself, limits on memory, open files and processes, and of the file system the volume "
    "folder alone, beside the standard output and error it was given (its standard input is /dev/null). It may "
    "read the volume, and change it (create, write, truncate, rename and delete files and folders in it) only "
    "when its folder was named with --volume or --writable was given, never with --read-only. It is killed "
    "from outside when it runs past its time. A --disk image it reads and writes (only reads with --read-only) "
    "through the descriptor uefi-host opened, never past the file's end. uefi-host itself writes no file but "
    "those --variables and --screenshot name.",
    "An image that faults (a bad pointer, an invalid instruction, a stack overrun, a forbidden system call, a "
    "write past its pool block) or runs past its time is stopped, with one line on stderr naming the image and "
    "what happened; its command ends with EFI_ABORTED and what started it, the shell or another image, goes on. "
    "So does a worker that dies or has to be killed.",
    "An image that calls ResetSystem ends the run, as the machine would go down: one line on stderr names the "
    "reset, every running image ends with its ResetStatus, which becomes the command's, and no further command "
    "line is read.",
};
// helpText prints this many paragraphs above the options: what runs, how the command line is read,
// and how option values are written. The remaining four follow the options. It must not exceed the
// length of kDescription, or first() and subspan() would be undefined.
constexpr std::size_t kParagraphsBeforeOptions = 3;

// One term with its explanation: an exit status, a path or an example command. The views point at
// string literals, so an Entry built from temporary strings would dangle.
struct Entry {
  std::string_view term;
  // One paragraph without line breaks: appendFilled splits at blanks alone and would count a line
  // break as a character of a word.
  std::string_view text;
};

// Shared by --help and the page. An "N" here is a literal term, printed as it stands.
constexpr Entry kExitStatuses[] = {
    {"0", "the last command returned EFI_SUCCESS"},
    {"1",
     "the last command (with --errexit, the first that failed) returned another status, which is named "
     "on stderr, or was stopped"},
    {"2",
     "a usage error, an unreadable volume, a line that does not split or an image that cannot be loaded, "
     "each told in one line on stderr"},
    {"N", "exit N ended the shell, N from 0 to 255 (a larger status is named, and gives 1)"},
    {"127",
     "the last command was found nowhere: no built-in, image or script of that name on FS0: (the line on "
     "stderr names the folder searched), or no file at the host path it was given as"},
    {"141", "standard output was closed under it, as by | head"},
};

// For the manual only: what the page adds to --help.
constexpr Entry kFiles[] = {
    {"DIR/*.efi, DIR/*.nsh",
     "the images and scripts command lines name, read from the --volume folder (by default "
     "the folder of a command given as a host path, else the current directory); images may "
     "change what is in that folder when it was named with --volume or --writable was "
     "given, unless --read-only, and uefi-host itself writes no file but those "
     "--variables and --screenshot name"},
    {"FILE of --disk",
     "a raw disk image, opened by uefi-host (a regular file of whole 512-byte blocks, "
     "refused otherwise) and read and written by images through its blocks, never past "
     "its end; only read with --read-only"},
#if defined(UEFI_HOST_BOTH_WIDTHS)
    {"/usr/libexec/uefi-host/uefi-host-worker-ia32",
     "the program a command line of an IA32 image runs in, found in "
     "libexec/uefi-host/ beside the bin/ folder of uefi-host"},
    {"/usr/libexec/uefi-host/uefi-host-worker-x64",
     "the program a command line of an X64 image runs in, found "
     "there too"},
    {"/usr/share/uefi-host/images/",
     "Kickoff.efi and Recite.efi, installed with uefi-host (from the Debian "
     "package; share/uefi-host/images/ under another installation prefix), the "
     "X64 ones in X64/"},
#else
    {"/usr/libexec/uefi-host/uefi-host-worker-x64",
     "the program each command line runs in, found in "
     "libexec/uefi-host/ beside the bin/ folder of uefi-host"},
    {"/usr/share/uefi-host/images/X64/",
     "the X64 Kickoff.efi and Recite.efi, installed with uefi-host "
     "(share/uefi-host/images/X64/ under another installation prefix)"},
#endif
    {"/usr/lib/debug/.build-id/",
     "the debug information of uefi-host and its workers, by build ID, from the "
     "package uefi-host-dbg (lib/debug/ under another installation prefix)"},
};

// Each example's text comes before its command.
constexpr Entry kExamples[] = {
    {"uefi-host ./hello.efi",
     "Runs hello.efi of the current directory, which the image sees as FS0:, read-only; its console text goes "
     "to standard output and the exit status tells what it returned (0 for EFI_SUCCESS)."},
    {"uefi-host --keys y './hello.efi first \"second word\"'",
     "The same with two arguments, the line quoted whole so that the shell sees its quotes, and the key y for "
     "ConIn to give."},
    {"uefi-host --volume ~/efi --trace hello.efi 2>trace.txt",
     "FS0: is ~/efi, writable; every call hello.efi makes across the firmware boundary goes to trace.txt."},
    {"printf 'hello.efi a\\nhello.efi b\\n' | uefi-host --volume ~/efi",
     "Command lines from standard input, one per line, each in a fresh worker; the shell keeps its variables "
     "and current directory from one to the next."},
    {"uefi-host ./test.nsh x",
     "Runs the script test.nsh line by line with x as %1; a line that cannot run is named FS0:\\test.nsh:N."},
    {"objcopy -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel -j .rela -j '.rel.*' -j '.rela.*' "
     "-j .reloc -O efi-app-x86_64 hello.so hello.efi",
     "A gnu-efi build links an ELF hello.so, which uefi-host, like firmware, does not load: objcopy makes the PE "
     "image of it (-O efi-app-ia32 for IA32)."},
    {"uefi-host --gop 1024x768 --screenshot menu.png --keys '{Down}' ./bootx64.efi",
     "Runs a boot manager on a 1024x768 screen, moves down its menu, and writes the screen as it was left to "
     "menu.png."},
    {"uefi-host --fail-output 2 ./hello.efi",
     "The image's second console write fails with EFI_DEVICE_ERROR, to see what it does about it."},
    {"uefi-host --volume /usr/share/uefi-host/images kickoff.efi",
     "The demo installed with uefi-host: Kickoff has the shell run recite.efi a1 b2 c3, which prints its four "
     "arguments, FS0:\\recite.efi first, each on a line of its own; the exit status is 0."},
};

// Counted in bytes, which equals columns as long as the texts are ASCII. Option help is not filled
// but broken by hand in the table; it starts at column 21, so its lines have 59 columns to stay
// within.
constexpr std::size_t kHelpWidth = 80;
// Wide enough for "-C, --volume DIR", which takes 16; longer headings push their own first line to
// the right, see the padding in helpText.
constexpr std::size_t kOptionWidth = 19;  // the option column, beyond its indent of 2

// Appends `text` filled into lines of at most kHelpWidth, the first continuing
// a line already `column` wide, the others indented by `indent`.
void appendFilled(std::string& out, std::string_view text, std::size_t column, std::size_t indent) {
  // The first word is written with neither a blank nor a wrap before it, so a caller can start
  // right behind a term it has already printed.
  bool first = true;
  while (!text.empty()) {
    // For the last word this is npos, and substr then takes all that remains.
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The 1 is the blank before the word. At column 78 a one-letter word still fits, since 78 + 1
    // + 1 is 80, while a two-letter word moves to the next line. A word longer than a whole line
    // is not broken; it overruns on a line of its own.
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  // Ends the last line only; blank lines between paragraphs are the caller's to add.
  out += '\n';
}

// Help text of several lines, each after the first indented by `indent`.
void appendIndented(std::string& out, std::string_view text, std::size_t indent) {
  // Keeps the text's own line breaks, unlike appendFilled, and gives each one the indent of the
  // column the text started in.
  const std::string continuation = "\n" + std::string(indent, ' ');
  for (const char c : text) out += c == '\n' ? continuation : std::string(1, c);
  out += '\n';
}

// "-C, " for an option with a short form, or nothing.
std::string shortForm(const Option& option) {
  return option.shortName ? std::string("-") + option.shortName + ", " : std::string();
}

// Gives, for example, "-C, --volume DIR" or "-V, --version". manualPage does not use it, because
// there the name and the value need different fonts.
std::string optionHeading(const Option& option) {
  std::string heading = shortForm(option) + std::string(option.name);
  if (!option.valueName.empty()) heading += " " + std::string(option.valueName);
  return heading;
}

// Text for roff in fill mode: escapes kept literal, the line breaks of help
// texts joined, a leading control character defused.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A backslash begins an escape in roff, so FS0:\test.nsh has to be written FS0:\etest.nsh to
    // print as meant.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A plain - may be set as a typographic hyphen, and an option copied from the page would
      // then not work; \- stays a minus sign.
      out += "\\-";
    } else if (c == '\n') {
      // Since no line break survives, the start of the result is the one place where a control
      // character could matter, and the check after the loop covers it.
      out += ' ';
    } else {
      out += c;
    }
  }
  // A line that starts with . or ' is taken as a request and would vanish from the page. \& prints
  // nothing, so it does no harm when the result lands in the middle of a line.
  if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
  return out;
}

// Writes the list form of man pages: .TP makes the next line the tag and indents what follows.
// `font` is the letter after \f, and \fR restores roman so that the font does not run into the
// text. The status 0 becomes ".TP", "\fB0\fR" and its explanation, on three lines.
void appendTaggedParagraphs(std::string& out, std::span<const Entry> entries, std::string_view font) {
  for (const Entry& entry : entries) {
    out += ".TP\n\\f" + std::string(font) + roff(entry.term) + "\\fR\n" + roff(entry.text) + "\n";
  }
}

}  // namespace

std::string helpText() {
  std::string text = "Usage: uefi-host " + std::string(kSynopsis) + "\n";
  // A span over the array, for first() and subspan() to cut it in two without copying.
  const std::span<const std::string_view> description = kDescription;
  for (const std::string_view paragraph : description.first(kParagraphsBeforeOptions)) {
    appendFilled(text, paragraph, 0, 0);
    text += '\n';
  }
  text += "Options:\n";
  for (const Option& option : options()) {
    std::string heading = optionHeading(option);
    // Taking the larger size keeps resize from cutting a long heading and leaves at least one
    // blank behind it. "-C, --volume DIR" grows from 16 to 19; "--fail-output N[:STATUS]" has 24
    // characters and becomes 25, so only its first help line starts further right.
    heading.resize(std::max(heading.size() + 1, kOptionWidth), ' ');
    text += "  " + heading;
    // The indent is the two blanks before the heading plus the option column, 21 in all.
    appendIndented(text, option.help, 2 + kOptionWidth);
    if (option.kind != ValueKind::ShellMode) continue;
    for (const auto& world : shellWorlds()) {
      std::string name(world.name);
      // Here resize would also shorten, so a world's name has to stay below 19 characters to print
      // whole with a blank behind it.
      name.resize(kOptionWidth, ' ');
      text += "    " + name;
      appendIndented(text, world.description, 4 + kOptionWidth);
    }
  }
  for (const std::string_view paragraph : description.subspan(kParagraphsBeforeOptions)) {
    // The blank line goes before each paragraph here, not after it as above, because the option
    // list ends without one.
    text += '\n';
    appendFilled(text, paragraph, 0, 0);
  }
  text += "\nExit status:\n";
  for (const Entry& status : kExitStatuses) {
    // Counts two blanks, the term and two more blanks, so wrapped lines stand under the first word
    // of the explanation: column 5 for "0", column 7 for "127".
    const std::size_t indent = 2 + status.term.size() + 2;
    text += "  " + std::string(status.term) + "  ";
    appendFilled(text, status.text, indent, indent);
  }
  return text;
}

std::string versionText() {
  std::string text = "uefi-host " + std::string(projectVersion());
  // A build without a known commit shows the version alone, with no empty parentheses.
  if (!buildCommit().empty()) text += " (commit " + std::string(buildCommit()) + ")";
  return text + "\n";
}

// Builds the page in the section order man readers expect, from NAME to EXAMPLES. Literal markup
// in here is already escaped, as in uefi\\-host; text from tables and constants is not, and needs
// roff().
std::string manualPage() {
  // The empty third argument is the date, so the page depends on the version, tables and texts
  // alone. The version stands inside double quotes, which roff() does not escape, so it must not
  // contain one.
  std::string page = ".TH UEFI\\-HOST 1 \"\" \"uefi\\-host " + roff(projectVersion()) + "\" \"User Commands\"\n";
  // Identifiers such as EFI_DEVICE_ERROR are never split across lines.
  page += ".nh\n.ad l\n";
  page += ".SH NAME\nuefi\\-host \\- " + roff(kPurpose) + "\n";
  page += ".SH SYNOPSIS\n.B uefi\\-host\n" + roff(kSynopsis) + "\n";
  page += ".SH DESCRIPTION\n";
  for (std::size_t i = 0; i < std::size(kDescription); ++i) {
    // The first paragraph needs no .PP, because .SH has just begun one.
    if (i > 0) page += ".PP\n";
    page += roff(kDescription[i]) + "\n";
  }
  page += ".SH OPTIONS\n";
  for (const Option& option : options()) {
    // For --volume this gives \fB\-C, \-\-volume\fR, and the next line adds DIR in italics; the
    // tag line stays open until its line break is written with the help text.
    page += ".TP\n\\fB" + roff(shortForm(option)) + roff(option.name) + "\\fR";
    if (!option.valueName.empty()) page += " \\fI" + roff(option.valueName) + "\\fR";
    // roff() turns the hand-made line breaks of the help text into blanks, so the page fills it to
    // the reader's width.
    page += "\n" + roff(option.help) + "\n";
    if (option.kind != ValueKind::ShellMode) continue;
    // .RS nests the modes under their option. Each one needs its .RE, or the options after it
    // would stay indented.
    page += ".RS\n";
    for (const auto& world : shellWorlds()) {
      page += ".TP\n\\fB" + roff(world.name) + "\\fR\n" + roff(world.description) + "\n";
    }
    page += ".RE\n";
  }
  page += ".SH EXIT STATUS\n";
  appendTaggedParagraphs(page, kExitStatuses, "B");
  page += ".SH FILES\n";
  appendTaggedParagraphs(page, kFiles, "I");
  page += ".SH EXAMPLES\n";
  for (const Entry& example : kExamples) {
    // An example's command stands between .nf and .fi so that it is not filled into a paragraph.
    // In the printf example the backslash of \n is written as \e, and the reader sees the command
    // as typed.
    page += ".PP\n" + roff(example.text) + "\n.PP\n.RS\n.nf\n" + roff(example.term) + "\n.fi\n.RE\n";
  }
  return page;
}

}  // namespace host::tool
