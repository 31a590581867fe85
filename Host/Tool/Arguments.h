// The uefi-host command's own arguments.
#ifndef HOST_TOOL_ARGUMENTS_H_
#define HOST_TOOL_ARGUMENTS_H_

#include "Platform.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace host::tool {

struct Request {
  PlatformOptions platform;
  bool help = false;
  bool startup = false;  // run FS0:\startup.nsh first
  std::optional<std::string> commandLine;  // none: read command lines from standard input
  std::optional<std::filesystem::path> variablesFile;
};

// The error is one line without the program name.
std::expected<Request, std::string> parseArguments(std::span<const char* const> arguments);

std::string usage();

}  // namespace host::tool

#endif
