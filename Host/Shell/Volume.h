// The volume as the shell shows it, FS0:, where it finds typed commands.
#ifndef HOST_SHELL_VOLUME_H_
#define HOST_SHELL_VOLUME_H_

#include "Volume/VolumeFiles.h"

#include <Uefi.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host::shell {

struct ResolvedCommand {
  std::filesystem::path path;  // the host file
  volume::File file;           // open for reading
  std::u16string argv0;        // "FS0:\" and the name as typed, with ".efi" when it was appended
  std::u16string filePath;     // argv0 without "FS0:", as the image's FilePath names it
  std::string name;            // the name as typed, with ".efi" when it was appended, in UTF-8
};

class Volume {
 public:
  // The files outlive the shell.
  explicit Volume(const volume::VolumeFiles& files) : files_(&files) {}

  const volume::VolumeFiles& files() const { return *files_; }

  // Finds a typed command name in the volume: an optional "FS0:" and leading
  // backslash, then components split at '\' or '/', each matched without
  // regard to ASCII case; ".efi" is appended to a last component that has no
  // extension. "." and ".." components, other devices and directories are
  // EFI_NOT_FOUND; a file found but not opened (a link that leads outside
  // the folder is EFI_ACCESS_DENIED) is the status of its open.
  std::expected<ResolvedCommand, EFI_STATUS> resolve(std::u16string_view typed) const;

  enum class Kind { Folder, File, Either };
  // Whether the volume holds a directory or file there, confined as every lookup.
  bool exists(const volume::VolumePath& path, Kind kind) const;

 private:
  const volume::VolumeFiles* files_;
};

}  // namespace host::shell

#endif
