// Redirection and pipes as the shell reads them in a line: "a | b" runs a,
// then b reading what a wrote to its StdOut; >, >>, 1>, 2>, with a for ASCII
// or v for a variable, and <, each followed by its target. Words after a
// target are not the command's. Operators count only where they stand as a
// word of their own, unquoted and unescaped.
#ifndef HOST_SHELL_REDIRECTION_H_
#define HOST_SHELL_REDIRECTION_H_

#include "Firmware/Console.h"
#include "Shell/Streams.h"

#include <Protocol/SimpleFileSystem.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

class Shell;

struct Redirect {
  enum class Stream { In, Out, Err } stream;
  bool append;
  enum class Target { UnicodeFile, AsciiFile, Variable } target;
  std::u16string name;  // the file or variable
};

struct ParsedCommand {
  std::u16string_view command;  // the line before its first redirection
  std::vector<Redirect> redirects;
};

// The line cut at each unquoted, unescaped "|" word.
std::vector<std::u16string_view> splitPipeline(std::u16string_view line);
// The error is one line: an operator without a target.
std::expected<ParsedCommand, std::string> parseRedirections(std::u16string_view line);

// For the length of one command: its standard streams and consoles redirected.
// Files are opened at creation, inside the volume only; variables are set,
// files closed and consoles given back when it ends.
class RedirectionScope {
 public:
  // `pipeIn` and `pipeOut` are the memory streams of the pipes around the command, if any.
  static std::expected<std::unique_ptr<RedirectionScope>, std::string> open(Shell& shell,
                                                                            const std::vector<Redirect>& redirects,
                                                                            EFI_FILE_PROTOCOL* pipeIn,
                                                                            EFI_FILE_PROTOCOL* pipeOut);
  ~RedirectionScope();
  RedirectionScope(const RedirectionScope&) = delete;
  RedirectionScope& operator=(const RedirectionScope&) = delete;

  class Target;

 private:
  explicit RedirectionScope(Shell& shell);

  Shell& shell_;
  StandardStreams previous_;
  std::vector<std::unique_ptr<Target>> targets_;
  std::vector<std::pair<fw::ConsoleId, fw::ConsoleSink*>> previousSinks_;
};

}  // namespace host::shell

#endif
