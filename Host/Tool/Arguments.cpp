#include "Tool/Arguments.h"

#include "Tool/Options.h"

#include <string_view>
#include <vector>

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
    // One blank between words, in room made for all of them at once: a line
    // of many words is copied once.
    const std::vector<std::string_view> words(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    std::size_t size = words.size() - 1;
    for (const std::string_view word : words) size += word.size();
    std::string line;
    line.reserve(size);
    line = words.front();
    for (const std::string_view word : std::span(words).subspan(1)) line.append(1, ' ').append(word);
    request.commandLine = std::move(line);
  }
  return request;
}

}  // namespace host::tool
