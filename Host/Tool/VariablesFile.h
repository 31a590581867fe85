// The file --variables names: the platform's non-volatile variables in their
// text form, kept from one run of uefi-host to the next.
#ifndef HOST_TOOL_VARIABLES_FILE_H_
#define HOST_TOOL_VARIABLES_FILE_H_

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::tool {

// The file's text, checked as the platform reads it; none when the file does
// not exist yet. Its folder must exist and be writable, since the file is
// replaced there after each command line. The error is one line that names
// the file (FILE:N for a bad line).
std::expected<std::optional<std::string>, std::string> readVariablesFile(const std::filesystem::path& path);

// The non-volatile variables of a text that holds them all, in the form the
// file keeps; the error names what is wrong with the text.
std::expected<std::string, std::string> nonVolatileVariables(std::string_view allVariables);

// Replaces the file whole, so that a run cut short leaves the old one.
std::expected<void, std::string> writeVariablesFile(const std::filesystem::path& path, const std::string& text);

}  // namespace host::tool

#endif
