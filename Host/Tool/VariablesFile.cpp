/*
 * Reads and writes the variables file and cuts a full set of variables down to what it keeps. A
 * missing file is a value without text, not an error. Writing goes through a second file that
 * takes the place of the old one only once it is complete.
 */
#include "Tool/VariablesFile.h"

#include "Firmware/VariableStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host::tool {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Reads errno, so call it before anything else can change it.
std::string failure(const char* what, const std::filesystem::path& path) {
  return std::string("cannot ") + what + " the variables file " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> readVariablesFile(const std::filesystem::path& path) {
  const File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(failure("read", path));
  }
  std::string text;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get())) text.append(buffer, got);
  if (std::ferror(file.get())) return std::unexpected(failure("read", path));
  return std::optional(std::move(text));
}

std::expected<std::string, std::string> nonVolatileVariables(std::string_view allVariables) {
  const auto store = fw::VariableStore::parse(allVariables);
  if (!store) return std::unexpected(store.error());
  return store->serialize(fw::VariableStore::Which::NonVolatile);
}

std::expected<void, std::string> writeVariablesFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  // Beside the target, so that the rename stays within one folder.
  temporary += ".new";
  {
    const File file(std::fopen(temporary.c_str(), "wb"), std::fclose);
    // The flush brings out write errors while they can still be reported; the result of the
    // closing fclose is dropped.
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
      return std::unexpected(failure("write", temporary));
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(failure("replace", path));
  return {};
}

}  // namespace host::tool
