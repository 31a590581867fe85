#include "Tool/Interactive.h"

#include "Shell/ShellState.h"
#include "Support/Utf.h"

#include <unistd.h>

namespace host::tool {
namespace {

volatile sig_atomic_t gInterrupted = 0;

}  // namespace

bool typedAtTerminal() { return isatty(STDIN_FILENO) == 1; }

std::string promptFor(const std::string& shellState) {
  std::string directory = "FS0:";
  if (!shellState.empty()) {
    if (const auto state = shell::parseShellState(shellState); state) {
      directory = toUtf8(state->environment.currentDirectoryMapped());
    }
  }
  if (!directory.ends_with('\\')) directory += '\\';
  return directory + "> ";
}

volatile sig_atomic_t* takeInterrupts() {
  struct sigaction action {};
  action.sa_handler = [](int) { gInterrupted = 1; };
  // No SA_RESTART: the read or the wait it interrupts returns, and its caller looks at the flag.
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  return &gInterrupted;
}

}  // namespace host::tool
