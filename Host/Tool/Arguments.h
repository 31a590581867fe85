// The uefi-host command's own arguments.
#ifndef HOST_TOOL_ARGUMENTS_H_
#define HOST_TOOL_ARGUMENTS_H_

#include "Platform.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::tool {

struct Request {
  PlatformOptions platform;
  bool help = false;
  bool startup = false;  // run FS0:\startup.nsh first
  bool version = false;
  bool sandbox = true;         // confine each command's worker
  bool stopAtFailure = false;  // --errexit: standard input's lines end at the first that fails
  // FS0: is writable when the user named its folder (--volume) or asked for it (--writable), unless --read-only.
  bool volumeNamed = false;
  bool writable = false;
  bool readOnly = false;
  std::optional<std::string> commandLine;  // none: read command lines from standard input
  std::string commandWord;                 // the first of the words the command line was joined from
  std::optional<std::filesystem::path> variablesFile;
  std::optional<std::filesystem::path> screenshot;  // where the final screen goes, as PNG
  std::vector<std::string> workerOptions;           // what each worker is given to parse: the options, without "--"
};

// What the pool may hold when no --pool-limit says otherwise.
inline constexpr std::size_t kDefaultPoolLimit = 256u << 20;

// Options as GNU programs take them: --name VALUE, --name=VALUE, a prefix of
// one name only, -C VALUE, -CVALUE and flags together (-xw); "--" ends them,
// and so does the first word that is not one. The error is one line without
// the program name.
std::expected<Request, std::string> parseArguments(std::span<const char* const> arguments);

}  // namespace host::tool

#endif
