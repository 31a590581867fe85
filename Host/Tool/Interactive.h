// Standard input as a user types at a terminal: the shell's prompt before
// each line, naming the current directory the carried shell state holds, and
// Ctrl-C, which stops the running line's image rather than the run.
#ifndef HOST_TOOL_INTERACTIVE_H_
#define HOST_TOOL_INTERACTIVE_H_

#include <signal.h>

#include <string>

namespace host::tool {

// True when standard input is a terminal: a user types the lines.
bool typedAtTerminal();

// The prompt a shell in this carried state shows, "FS0:\> " or "FS0:\sub\> ";
// a state that does not read shows the root's.
std::string promptFor(const std::string& shellState);

// From now on Ctrl-C (SIGINT) sets the flag and interrupts the call that
// waits, instead of ending uefi-host; whoever acts on it clears it.
volatile sig_atomic_t* takeInterrupts();

}  // namespace host::tool

#endif
