// A host folder that the shell shows as FS0:.
#ifndef HOST_SHELL_VOLUME_H_
#define HOST_SHELL_VOLUME_H_

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

struct ResolvedCommand {
  std::filesystem::path path;  // the host file
  std::u16string argv0;        // "FS0:\" and the name as typed, with ".efi" when it was appended
  std::string name;            // the name as typed, with ".efi" when it was appended, in UTF-8
};

class Volume {
 public:
  static std::expected<Volume, std::string> open(const std::filesystem::path& folder);

  // Finds a typed command name in the volume: an optional "FS0:" and leading
  // backslash, then components split at '\' or '/', each matched without
  // regard to ASCII case; ".efi" is appended to a last component that has no
  // extension. "." and ".." components and other devices are never found, so
  // nothing outside the folder can be reached by name.
  std::optional<ResolvedCommand> resolve(std::u16string_view typed) const;

  enum class Kind { Folder, File, Either };
  // The host path of components below the root, each matched without regard
  // to ASCII case; the root itself for none.
  std::optional<std::filesystem::path> locate(const std::vector<std::u16string>& components, Kind kind) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  explicit Volume(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace host::shell

#endif
