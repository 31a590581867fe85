#include "Tool/Arguments.h"

#include "Tool/Options.h"

#include <string_view>

namespace host::tool {

std::expected<Request, std::string> parseArguments(std::span<const char* const> arguments) {
  Request request;
  // The command only prints: nothing it records would ever be read back.
  request.platform.keepRecords = false;
  request.platform.poolLimit = kDefaultPoolLimit;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (!argument.starts_with("-")) break;  // the command line begins
    const Option* option = findOption(argument);
    if (!option) return std::unexpected("unknown option '" + std::string(argument) + "' (see --help)");
    std::string_view value;
    if (option->kind != ValueKind::None) {
      if (i + 1 >= arguments.size()) return std::unexpected(std::string(argument) + " needs a value");
      value = arguments[++i];
    }
    if (auto applied = option->apply(request, value); !applied) return std::unexpected(std::move(applied.error()));
  }
  request.optionWords = i;
  if (i < arguments.size()) {
    std::string line = arguments[i];
    for (++i; i < arguments.size(); ++i) line += std::string(" ") + arguments[i];
    request.commandLine = std::move(line);
  }
  return request;
}

}  // namespace host::tool
