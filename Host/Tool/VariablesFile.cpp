/*
 * Loads the variables file as text and replaces it as a whole. Reading checks the folder, then the
 * file, and parses the text only to find errors: the caller gets the text itself.
 * nonVolatileVariables cuts a full set of variables down to the non-volatile ones, and
 * writeVariablesFile puts a text in place through a temporary file and a rename.
 */
#include "Tool/VariablesFile.h"

#include "Firmware/VariableStore.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace host::tool {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Reads errno, so it must be called before anything else can change it.
std::string failure(const char* what, const std::filesystem::path& path) {
  return std::string("cannot ") + what + " the variables file " + path.string() + ": " + std::strerror(errno);
}

// The folder the file is replaced in: it must be there, and writable, before the first line runs.
std::expected<void, std::string> checkFolder(const std::filesystem::path& path) {
  // A bare name such as "vars.txt" has an empty parent path, which stands for the current
  // directory.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected("cannot keep the variables in " + path.string() + ": the folder " + folder.string() +
                           " does not exist");
  }
  if (access(folder.c_str(), W_OK) != 0) {
    return std::unexpected("cannot keep the variables in " + path.string() + ": the folder " + folder.string() +
                           " is not writable (" + std::strerror(errno) + ")");
  }
  return {};
}

// The store's "line N ..." as the file's place, FILE:N, the way compilers name one.
std::string placed(const std::filesystem::path& path, const std::string& error) {
  constexpr std::string_view kLine = "line ";
  std::size_t number = 0;
  const char* digits = error.data() + kLine.size();
  const auto [end, failed] = std::from_chars(digits, error.data() + error.size(), number);
  if (!error.starts_with(kLine) || failed != std::errc{} || end == digits || *end != ' ') {
    return path.string() + ": " + error;
  }
  return path.string() + ":" + std::to_string(number) + ": the line" + std::string(end);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> readVariablesFile(const std::filesystem::path& path) {
  if (const auto folder = checkFolder(path); !folder) return std::unexpected(folder.error());
  const File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    // A file that does not exist yet is no error. The empty optional tells it apart from a file
    // that is there but has no text.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(failure("read", path));
  }
  std::string text;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get())) text.append(buffer, got);
  // fread returns 0 both at the end and on an error, so the loop alone cannot tell a complete text
  // from one cut short.
  if (std::ferror(file.get())) return std::unexpected(failure("read", path));
  if (const auto store = fw::VariableStore::parse(text); !store) return std::unexpected(placed(path, store.error()));
  return std::optional(std::move(text));
}

std::expected<std::string, std::string> nonVolatileVariables(std::string_view allVariables) {
  const auto store = fw::VariableStore::parse(allVariables);
  if (!store) return std::unexpected(store.error());
  return store->serialize(fw::VariableStore::Which::NonVolatile);
}

std::expected<void, std::string> writeVariablesFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  // Appended to the whole name, so "vars.txt" gives "vars.txt.new" in the same folder, which keeps
  // the rename within one directory.
  temporary += ".new";
  {
    const File file(std::fopen(temporary.c_str(), "wb"), std::fclose);
    // The flush brings out a failed write here, while the old file is still untouched. The message
    // is built before `file` closes, so errno is still that of the failed call.
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
      return std::unexpected(failure("write", path));
    }
  }
  // The block above has closed the temporary file by now. The rename swaps the name in one step,
  // so a reader finds the old text or the new one, not a part.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(failure("replace", path));
  return {};
}

}  // namespace host::tool
