// The shell worlds the platform can present: which shell protocols exist,
// where, and how started images receive their arguments.
#ifndef HOST_SHELL_SHELL_WORLD_H_
#define HOST_SHELL_SHELL_WORLD_H_

#include <optional>
#include <span>
#include <string_view>

namespace host {

enum class ShellMode {
  Shell20,                 // "2.0"
  Shell1x,                 // "1.x"
  Both,                    // "both"
  None,                    // "none"
  Shell1xForeignGuid,      // "1.x-foreign-guid"
  Shell1xWith20Elsewhere,  // "1.x+2.0-elsewhere"
};

struct ShellWorld {
  ShellMode mode;
  std::string_view name;
  bool shellProtocol;            // EFI_SHELL_PROTOCOL on the shell handle
  bool environment;              // EFI_SHELL_ENVIRONMENT2 with the extension SESGuid on the shell handle
  bool foreignEnvironments;      // EFI_SHELL_ENVIRONMENT2 instances with other SESGuids, each on its own handle
  bool shellProtocolElsewhere;   // EFI_SHELL_PROTOCOL on a handle of its own
  bool parametersOnImages;       // EFI_SHELL_PARAMETERS_PROTOCOL on each started image
  bool interfaceOnImages;        // EFI_SHELL_INTERFACE on each started image
  std::string_view description;  // for --help; lines of at most 56 characters
};

std::span<const ShellWorld> shellWorlds();
const ShellWorld& shellWorld(ShellMode mode);
std::optional<ShellMode> parseShellMode(std::string_view name);

}  // namespace host

#endif
