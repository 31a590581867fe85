#include "Active.h"

#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

constinit ActivePlatform active;

[[noreturn]] void noPlatform(const char* what) {
  std::fprintf(stderr, "uefi-host: image code called the %s while no platform was running\n", what);
  std::abort();
}

}  // namespace

ActiveScope::ActiveScope(ActivePlatform platform) : previous_(active) { active = platform; }
ActiveScope::~ActiveScope() { active = previous_; }

fw::Firmware& activeFirmware() {
  if (!active.firmware) noPlatform("firmware");
  return *active.firmware;
}

shell::Shell& activeShell() {
  if (!active.shell) noPlatform("shell");
  return *active.shell;
}

}  // namespace host
