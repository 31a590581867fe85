#include "Tool/Arguments.h"

#include "Tool/Options.h"

#include <string_view>
#include <vector>

namespace host::tool {
namespace {

using Parsed = std::expected<void, std::string>;

// The words from `i` on: one option, its value inline or the next word; `i` ends at its last word.
Parsed takeLong(Request& request, std::span<const char* const> arguments, std::size_t& i) {
  const std::string_view argument = arguments[i];
  const std::size_t equals = argument.find('=');
  const auto option = findLongOption(argument.substr(0, equals));
  if (!option) return std::unexpected(std::move(option.error()));
  std::string_view value;
  if ((*option)->kind == ValueKind::None) {
    if (equals != argument.npos) return std::unexpected(std::string((*option)->name) + " takes no value");
  } else if (equals != argument.npos) {
    value = argument.substr(equals + 1);
  } else if (i + 1 < arguments.size()) {
    value = arguments[++i];
  } else {
    return std::unexpected(std::string((*option)->name) + " needs a value");
  }
  return (*option)->apply(request, value);
}

// Short forms after one dash: flags, and at most one option with a value, last (-xC DIR or -xCDIR).
Parsed takeShort(Request& request, std::span<const char* const> arguments, std::size_t& i) {
  const std::string_view argument = arguments[i];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const Option* option = findShortOption(argument[at]);
    if (!option) {
      std::string message = "unknown option '-" + std::string(1, argument[at]) + "'";
      // -volume for --volume is a common slip.
      if (const auto meant = findLongOption("-" + std::string(argument)); at == 1 && argument.size() > 2 && meant) {
        return std::unexpected(message + " in '" + std::string(argument) + "'; did you mean '" +
                               std::string((*meant)->name) + "'?");
      }
      return std::unexpected(message + " (see --help)");
    }
    if (option->kind == ValueKind::None) {
      if (auto applied = option->apply(request, {}); !applied) return applied;
      continue;
    }
    std::string_view value = argument.substr(at + 1);
    if (value.empty()) {
      if (i + 1 >= arguments.size()) return std::unexpected(std::string(option->name) + " needs a value");
      value = arguments[++i];
    }
    return option->apply(request, value);
  }
  return {};
}

}  // namespace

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
    if (!argument.starts_with("-") || argument == "-") break;  // the command line begins
    const std::size_t first = i;
    const Parsed parsed =
        argument.starts_with("--") ? takeLong(request, arguments, i) : takeShort(request, arguments, i);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    request.workerOptions.insert(request.workerOptions.end(), arguments.begin() + static_cast<std::ptrdiff_t>(first),
                                 arguments.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
  if (request.readOnly && request.writable) {
    return std::unexpected(std::string("--read-only and --writable contradict each other"));
  }
  // What the user did not name is only read, so that a mistyped line cannot overwrite a file where they stand.
  request.platform.readOnlyVolume = request.readOnly || (!request.volumeNamed && !request.writable);
  // A disk image is named, as --volume is.
  request.platform.readOnlyDisks = request.readOnly;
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
    request.commandWord = words.front();
  }
  return request;
}

}  // namespace host::tool
