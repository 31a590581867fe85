/*
 * Runs each carried part through its own parser and keeps only whether that succeeded; the parsed
 * values are dropped. The shell state goes first, so its error is the one reported when both are
 * bad.
 */
#include "Tool/CarriedState.h"

#include "Firmware/VariableStore.h"
#include "Shell/ShellState.h"

namespace host::tool {

std::expected<void, std::string> checkCarriedState(const supervisor::Carry& carry) {
  // Empty until a worker has handed one on.
  if (!carry.shell.empty()) {
    if (const auto shell = shell::parseShellState(carry.shell); !shell) {
      return std::unexpected("a shell state that does not parse (" + shell.error() + ")");
    }
  }
  if (!carry.variables.empty()) {
    if (const auto variables = fw::VariableStore::parse(carry.variables); !variables) {
      return std::unexpected("variables that do not parse (" + variables.error() + ")");
    }
  }
  return {};
}

}  // namespace host::tool
