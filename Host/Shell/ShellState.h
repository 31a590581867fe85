// What of the shell a user expects to outlive a typed command line, when
// each line runs in a process of its own: the environment variables and
// aliases as they were set, the current directory, echo and %lasterror%.
// A plain text form, one setting a line after a header line:
//   directory FS0:\sub
//   lasterror 0x8000000E
//   echo off
//   variable volatile|nonvolatile NAME VALUE
//   alias volatile|nonvolatile NAME COMMAND
// with each text written as one word (Support/TextEscape.h), which holds no
// space or line break, and each field read by its place alone: a text is
// never taken for a keyword, whatever it spells.
#ifndef HOST_SHELL_SHELL_STATE_H_
#define HOST_SHELL_SHELL_STATE_H_

#include "Shell/Environment.h"

#include <expected>
#include <string>
#include <string_view>

namespace host::shell {

struct ShellState {
  Environment environment;
  bool echo = true;
};

std::string serializeShellState(const Environment& environment, bool echo);
// The state of `text`, in serializeShellState's form; the error names the line.
std::expected<ShellState, std::string> parseShellState(std::string_view text);

// Makes `into` hold what `from` holds, the shell's own variables aside,
// changing only what differs: a value an image holds from GetEnv stays
// where it is unless it changed.
void adoptEnvironment(Environment& into, const Environment& from);

}  // namespace host::shell

#endif
