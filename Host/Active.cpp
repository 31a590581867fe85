/*
 * Holds the platform now running; an ActiveScope saves the earlier one and puts it back, so nested
 * scopes must end in reverse order.
 */
#include "Active.h"

#include <cstdio>
#include <cstdlib>

namespace host {
namespace detail {

constinit ActivePlatform active;

void noPlatform(const char* what) {
  std::fprintf(stderr, "uefi-host: image code called the %s while no platform was running\n", what);
  std::abort();
}

}  // namespace detail

using detail::active;

ActiveScope::ActiveScope(ActivePlatform platform) : previous_(active) { active = platform; }
ActiveScope::~ActiveScope() { active = previous_; }

}  // namespace host
