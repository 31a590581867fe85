// Image code calls plain C function pointers that carry no context, so the
// platform whose images are running publishes itself here for the length of
// a run. This is the only such global in the host.
#ifndef HOST_ACTIVE_H_
#define HOST_ACTIVE_H_

namespace host {
namespace fw {
class Firmware;
}
namespace shell {
class Shell;
}

struct ActivePlatform {
  fw::Firmware* firmware = nullptr;
  shell::Shell* shell = nullptr;
};

// Publishes `platform` until destroyed, then restores what was there.
class ActiveScope {
 public:
  explicit ActiveScope(ActivePlatform platform);
  ~ActiveScope();
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;

 private:
  ActivePlatform previous_;
};

namespace detail {
extern constinit ActivePlatform active;
[[noreturn]] void noPlatform(const char* what);
}  // namespace detail

// Abort with a message when called outside a run: a host function reached
// then was called through a table left behind by a finished platform.
// Inline, since every boundary call asks.
inline fw::Firmware& activeFirmware() {
  if (!detail::active.firmware) [[unlikely]]
    detail::noPlatform("firmware");
  return *detail::active.firmware;
}
inline shell::Shell& activeShell() {
  if (!detail::active.shell) [[unlikely]]
    detail::noPlatform("shell");
  return *detail::active.shell;
}

}  // namespace host

#endif
