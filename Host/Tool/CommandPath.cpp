#include "Tool/CommandPath.h"

#include "Shell/CommandLine.h"
#include "Support/Utf.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace host::tool {
namespace {

// The name as one word of a shell line: what would split it, group, redirect or expand it escaped with ^.
std::string shellWord(std::string_view name) {
  std::string word;
  for (const char c : name) {
    if (std::string_view(" \t\"^%<>|").find(c) != std::string_view::npos) word += '^';
    word += c;
  }
  return word;
}

bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The command as the shell splits the line, and how much of the line's front it takes.
struct FirstWord {
  std::string word;
  std::size_t end;
};

std::optional<FirstWord> shellFirstWord(std::string_view line) {
  const std::size_t end = shell::wordsEnd(line, 1);
  const auto text = fromUtf8(line.substr(0, end));
  if (!text) return std::nullopt;
  const auto words = shell::splitLine(*text, 1);
  if (!words || words->size() == 0) return std::nullopt;
  return FirstWord{toUtf8(words->word(0)), end};
}

}  // namespace

std::expected<void, std::string> takeHostPath(Request& request) {
  if (request.volumeNamed || !request.commandLine) return {};
  std::string& line = *request.commandLine;
  // The first word given, whole (uefi-host './my app.efi' x), or the line's first word as the shell splits it
  // (uefi-host './app.efi a > out.txt').
  std::optional<FirstWord> command;
  if (request.commandWord.find('/') != std::string::npos && isFile(request.commandWord)) {
    command = FirstWord{request.commandWord, request.commandWord.size()};
  } else {
    command = shellFirstWord(line);
  }
  if (!command || command->word.find('/') == std::string::npos) return {};
  const std::filesystem::path path = command->word;
  if (!isFile(path)) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(path, error);
    return std::unexpected(command->word + (folder ? ": a folder, not an image or a script" : ": no such file"));
  }
  const std::filesystem::path folder = path.parent_path();
  request.platform.volume = folder;
  line = shellWord(path.filename().string()) + line.substr(command->end);
  // Each worker finds the same FS0:, as unwritable as this request has it.
  request.workerOptions.insert(request.workerOptions.end(), {"--volume", folder.string()});
  if (request.platform.readOnlyVolume) request.workerOptions.push_back("--read-only");
  return {};
}

}  // namespace host::tool
