// Images of another width than this process's, where the shell starts an
// image: at the prompt, in a script's line, in a pipe's stage, through an
// image's Execute. The shell hands such an image, with what the command line
// gives it, to a runner the platform was built with, which has a process of
// that width run it; what the image wrote to the caller's redirected consoles
// and streams comes back, and the shell writes it where they lead. Without a
// runner, the image is refused as firmware of the other width refuses it.
#ifndef HOST_SHELL_OTHER_WIDTH_H_
#define HOST_SHELL_OTHER_WIDTH_H_

#include <Uefi.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::shell {

// What of an image's output is handed back rather than written out.
struct Capture {
  bool consoleOut = false;  // ConOut's text: the caller's ConOut is redirected
  bool consoleErr = false;
  bool streamOut = false;  // what it writes to its StdOut: the caller's is a pipe or a file
  bool streamErr = false;

  bool operator==(const Capture&) const = default;
};

struct Captured {
  std::u16string consoleOut, consoleErr;  // the text of the console writes, one after another
  std::string streamOut, streamErr;       // the bytes written to each stream
};

struct OtherWidthImage {
  std::uint16_t machine;                      // of the image's headers
  std::u16string file;                        // on FS0:, "\sub\recite.efi"
  std::string name;                           // as messages give it, "sub\recite.efi"
  std::vector<std::u16string> arguments;      // its argument vector, element 0 the resolved path
  std::optional<std::u16string> loadOptions;  // the command line as typed; none for a hand-made vector
  std::optional<std::string> input;           // its StdIn's bytes, when the caller's is no console
  Capture capture;
  std::string refusal;  // the line that refuses it in this process ("... does not run on this i386 host ...")
};

struct OtherWidthOutcome {
  EFI_STATUS status;  // the image's, EFI_ABORTED when it was stopped
  Captured captured;
};

// The error is one line: why the image did not run (no worker of that width).
using OtherWidthRunner = std::function<std::expected<OtherWidthOutcome, std::string>(const OtherWidthImage&)>;

// An image job as a process of the image's width runs it: the file, the
// vector and line as the caller's shell made them, its input and captures.
struct HandedImage {
  std::u16string file;
  std::vector<std::u16string> arguments;
  std::optional<std::u16string> loadOptions;
  std::optional<std::string> input;
  Capture capture;
};

}  // namespace host::shell

#endif
