// The shell worlds the platform can present: which shell protocols exist,
// where, and how started images receive their arguments.
#ifndef HOST_SHELL_SHELL_WORLD_H_
#define HOST_SHELL_SHELL_WORLD_H_

#include <optional>
#include <span>
#include <string_view>

namespace host {

enum class ShellMode {
  Shell20,                  // "2.0"
  Shell1x,                  // "1.x"
  Both,                     // "both"
  None,                     // "none"
  Shell1xForeignGuid,       // "1.x-foreign-guid"
  Shell1xWith20Elsewhere,   // "1.x+2.0-elsewhere"
  Shell20OnImages,          // "2.0-on-image"
  Shell1xOnImages,          // "1.x-on-image"
  Shell1xTwoEnvironments,   // "1.x-two-envs"
  Shell1xWith20Parameters,  // "1.x+2.0-params"
  Shell1xStrayParameters,   // "1.x+stray-params"
  BothArgvDiffer,           // "both-argv-differ"
  Shell20StaleStatus,       // "2.0-stale-status"
  Shell20NoStatus,          // "2.0-no-status"
};

// What a 2.0 Execute reports for a command it cannot find.
enum class UnknownCommandReport {
  NotFound,     // EFI_NOT_FOUND, also in StatusCode: the sound report
  StaleStatus,  // EFI_SUCCESS and a meaningless StatusCode, as a real UEFI Shell 2.2 gave
  Unwritten,    // EFI_SUCCESS and StatusCode left as it was
};

// The value a real UEFI Shell 2.2 was seen leaving in StatusCode.
inline constexpr unsigned kStaleStatusCode = 0x0E22C8C4;

struct ShellWorld {
  ShellMode mode;
  std::string_view name;
  std::string_view description;         // for --help; lines of at most 56 characters
  bool shellProtocol = false;           // EFI_SHELL_PROTOCOL on the shell handle
  bool environment = false;             // EFI_SHELL_ENVIRONMENT2 with the extension SESGuid on the shell handle
  bool foreignEnvironments = false;     // EFI_SHELL_ENVIRONMENT2 instances with other SESGuids, each on its own handle
  bool shellProtocolElsewhere = false;  // EFI_SHELL_PROTOCOL on a handle of its own
  // The shell's EFI_SHELL_ENVIRONMENT2 on a handle of its own after the
  // foreign ones, and a second instance with the extension SESGuid after it.
  bool environmentsElsewhere = false;
  bool parametersElsewhere = false;  // EFI_SHELL_PARAMETERS_PROTOCOL with a vector of no image, on a handle of its own
  bool parametersOnImages = false;   // EFI_SHELL_PARAMETERS_PROTOCOL on each started image
  bool interfaceOnImages = false;    // EFI_SHELL_INTERFACE on each started image
  bool interfaceNamesFileOnly = false;  // its Argv[0] is the bare file name, unlike the parameters' "FS0:\..."
  // Instances of their own on each started image's handle, besides the shell's.
  bool shellProtocolOnImages = false;
  bool environmentOnImages = false;
  UnknownCommandReport unknownCommand = UnknownCommandReport::NotFound;
};

std::span<const ShellWorld> shellWorlds();
const ShellWorld& shellWorld(ShellMode mode);
std::optional<ShellMode> parseShellMode(std::string_view name);

}  // namespace host

#endif
