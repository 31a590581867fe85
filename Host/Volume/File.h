// A file or directory open on the volume, with what EFI_FILE_PROTOCOL does to
// it: read, write, position, details and their changes, flush, delete.
#ifndef HOST_VOLUME_FILE_H_
#define HOST_VOLUME_FILE_H_

#include "Volume/VolumeFd.h"
#include "Volume/VolumePath.h"

#include <Protocol/SimpleFileSystem.h>
#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace host::volume {

class VolumeFiles;

// What EFI_FILE_INFO says of a file, in host terms.
struct FileDetails {
  std::u16string name;  // empty for the root
  std::uint64_t size;   // 0 for a directory
  std::uint64_t physicalSize;
  timespec created;  // the birth time where the host file system keeps one, else the modification time
  timespec accessed;
  timespec modified;
  std::uint64_t attributes;
};

// A file or folder as the host knows it, whatever its name: its device and inode.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// The attributes a host folder has no place for, which the volume keeps itself (VolumeFiles.h).
inline constexpr std::uint64_t kKeptAttributes = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;

// The parts of a file's details to change; none: left as they are.
struct FileChange {
  std::optional<std::u16string> name;  // a volume path, from the root or from the file's directory
  std::optional<std::uint64_t> size;
  std::optional<timespec> accessed;
  std::optional<timespec> modified;
  std::optional<bool> readOnly;
  std::optional<std::uint64_t> kept;  // of kKeptAttributes
};

class File {
 public:
  // The volume outlives its open files.
  File(const VolumeFiles& volume, VolumeFd fd, VolumeFd parent, std::string name, VolumePath path, bool directory,
       bool writable);
  File(File&&) = default;
  File& operator=(File&&) = default;

  bool isDirectory() const { return directory_; }
  bool isRoot() const { return path_.empty(); }
  bool writable() const { return writable_; }
  const VolumePath& path() const { return path_; }
  // For reading the file whole with the host's own calls, as the loader does.
  int descriptor() const { return fd_.get(); }

  // At the position, which moves on by what was read; 0 bytes at the end.
  // A directory reads through nextEntry instead.
  std::expected<std::size_t, EFI_STATUS> read(std::span<std::byte> buffer);
  // From the position to the end.
  std::expected<std::vector<std::byte>, EFI_STATUS> readAll();
  // At the position, extending the file; moves the position on by what was
  // written, which a full volume can leave short of the whole.
  struct Written {
    std::size_t bytes;
    EFI_STATUS status;
  };
  Written write(std::span<const std::byte> data);
  std::expected<std::uint64_t, EFI_STATUS> position() const;
  // 0xFFFFFFFFFFFFFFFF is the end of the file; a directory can only go back to 0.
  std::expected<void, EFI_STATUS> setPosition(std::uint64_t position);

  std::expected<FileDetails, EFI_STATUS> details() const;
  // The directory entry at the position, none past the last, and the step to
  // the next. A non-root directory begins with "." and "..", as on FAT; the
  // rest follow in byte order of their names.
  std::expected<std::optional<FileDetails>, EFI_STATUS> peekEntry();
  void nextEntry() { ++entryIndex_; }

  std::expected<void, EFI_STATUS> change(const FileChange& change);
  std::expected<void, EFI_STATUS> flush();
  // Removes the file, or the directory when it is empty; the status of
  // EFI_FILE_PROTOCOL.Delete: EFI_SUCCESS or EFI_WARN_DELETE_FAILURE.
  EFI_STATUS remove();

 private:
  // Its name in its directory is still this file, not one put there since.
  bool stillNamed() const;
  std::expected<void, EFI_STATUS> rename(const std::u16string& to);
  std::expected<void, EFI_STATUS> listEntries();

  const VolumeFiles* volume_;
  VolumeFd fd_;       // the volume folder's own for the root
  VolumeFd parent_;   // none for the root
  std::string name_;  // in parent_, as stored
  VolumePath path_;
  bool directory_;
  bool writable_;
  std::uint64_t position_ = 0;
  std::optional<std::vector<FileDetails>> entries_;  // listed at the first read from position 0
  std::size_t entryIndex_ = 0;
};

std::expected<FileIdentity, EFI_STATUS> identityOf(int fd);
// Details of the file open at `fd` on `volume`, shown under `name`.
std::expected<FileDetails, EFI_STATUS> detailsOf(const VolumeFiles& volume, int fd, std::u16string name);

}  // namespace host::volume

#endif
