// Reading the files of --acpi and --smbios (TableFiles.h); what they hold
// is checked by Firmware/GivenTables.cpp.
#include "Tool/TableFiles.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace host::tool {
namespace {

// At most one byte past the limit, so that a larger file is told apart without being read whole.
std::expected<fw::TableBytes, std::string> readBounded(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(std::string("cannot be read"));
  // The extra byte shows that a file is over the limit; this function does not refuse such a file
  // itself.
  fw::TableBytes bytes(fw::kGivenTableLimit + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the end and fail bits, which is the usual case here, so
  // only the bad bit counts as an error.
  if (file.bad()) return std::unexpected(std::string("cannot be read"));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

}  // namespace

std::expected<std::vector<fw::TableBytes>, std::string> readAcpiFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // A folder that cannot be opened gives the end iterator and sets `error`, so the loop is skipped
  // and the test after it reports the failure.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->is_directory(error)) files.push_back(entry->path());
  }
  if (error) return std::unexpected("--acpi cannot read the folder '" + folder.string() + "': " + error.message());
  // A directory is listed in no particular order; sorting makes the tables' order the same on each
  // run.
  std::ranges::sort(files);
  std::vector<fw::TableBytes> tables;
  for (const std::filesystem::path& path : files) {
    auto bytes = readBounded(path);
    if (!bytes) return std::unexpected("--acpi: '" + path.string() + "' " + bytes.error());
    const auto given = fw::isGivenAcpiTable(*bytes);
    if (!given) return std::unexpected("--acpi: '" + path.string() + "' " + given.error());
    // An error above ends the whole read, while false only leaves this file out.
    if (*given) tables.push_back(std::move(*bytes));
  }
  // Runs once all files are in, because it judges the tables together, where the test in the loop
  // sees one at a time.
  if (const auto whole = fw::checkAcpiSet(tables); !whole) {
    return std::unexpected("--acpi: '" + folder.string() + "' holds " + whole.error());
  }
  return tables;
}

std::expected<fw::TableBytes, std::string> readSmbiosFile(const std::filesystem::path& file) {
  const auto bytes = readBounded(file);
  if (!bytes) return std::unexpected("--smbios: '" + file.string() + "' " + bytes.error());
  auto structures = fw::smbiosStructuresOf(*bytes);
  if (!structures) return std::unexpected("--smbios: '" + file.string() + "' " + structures.error());
  return structures;
}

}  // namespace host::tool
