// The volume as the file commands reach it: through the volume handle's
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL, as an image would,
// so that every step crosses the same traced services. Paths are shell paths,
// resolved against the current directory; one that leaves the volume is none.
#ifndef HOST_SHELL_BUILTIN_VOLUME_ACCESS_H_
#define HOST_SHELL_BUILTIN_VOLUME_ACCESS_H_

#include "Volume/VolumePath.h"

#include <Uefi.h>

#include <Protocol/SimpleFileSystem.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::shell {

class Shell;

// What EFI_FILE_INFO says of a file.
struct EntryInfo {
  std::u16string name;  // empty for the root
  UINT64 size;
  UINT64 physicalSize;
  EFI_TIME created;
  EFI_TIME accessed;
  EFI_TIME modified;
  UINT64 attributes;
  bool isFolder() const { return (attributes & EFI_FILE_DIRECTORY) != 0; }
};

// An open EFI_FILE_PROTOCOL, closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(EFI_FILE_PROTOCOL* file) : file_(file) {}
  OpenFile(OpenFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile();

  EFI_FILE_PROTOCOL* handle() const { return file_; }

  std::expected<EntryInfo, EFI_STATUS> info() const;
  // Changes what `info` gives: times, attributes, and the name (a path from the root when it begins with '\').
  EFI_STATUS setInfo(const EntryInfo& info) const;
  std::expected<std::vector<std::byte>, EFI_STATUS> readAll() const;
  EFI_STATUS writeAll(std::span<const std::byte> data) const;
  // A folder's entries in the order the volume gives them.
  std::expected<std::vector<EntryInfo>, EFI_STATUS> entries() const;
  // Delete closes the file whatever it returns.
  EFI_STATUS remove();

 private:
  EFI_FILE_PROTOCOL* file_;
};

// `typed` from the current directory, as components below the root; none for a path out of the volume.
std::optional<volume::VolumePath> shellComponents(Shell& shell, std::u16string_view typed);
// "FS0:\d1\x.efi", as the commands name what they act on.
std::u16string shownPath(const volume::VolumePath& path);

enum class OpenMode { Read, Write, CreateFile, CreateFolder };
std::expected<OpenFile, EFI_STATUS> openOnVolume(Shell& shell, const volume::VolumePath& path, OpenMode mode);

// What the volume has at `path`, none when it has nothing there.
std::optional<EntryInfo> entryAt(Shell& shell, const volume::VolumePath& path);

// The firmware clock's time, as a file changed now is stamped with; all zeros, which SetInfo
// takes for "leave the time", when the clock gives none.
EFI_TIME clockNow(Shell& shell);

}  // namespace host::shell

#endif
