// The host folder shown as a FAT volume: files and directories opened by
// their UEFI paths, without regard to case, never outside the folder. Every
// access is a system call relative to the folder's own descriptor (openat,
// fstatat, mkdirat, unlinkat, renameat), so the folder's name is read once.
#ifndef HOST_VOLUME_VOLUME_FILES_H_
#define HOST_VOLUME_VOLUME_FILES_H_

#include "Volume/File.h"
#include "Support/UniqueFd.h"
#include "Volume/VolumePath.h"

#include <Uefi.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host::volume {

struct OpenRequest {
  bool write = false;
  bool create = false;     // create what is absent (implies write)
  bool directory = false;  // what is created is a directory
  bool readOnly = false;   // what is created has EFI_FILE_READ_ONLY
  std::uint64_t kept = 0;  // and these of kKeptAttributes
};

struct VolumeSpace {
  std::uint64_t size;
  std::uint64_t free;
  std::uint32_t blockSize;
};

class VolumeFiles {
 public:
  // A read-only volume refuses every change with EFI_WRITE_PROTECTED.
  static std::expected<VolumeFiles, std::string> mount(const std::filesystem::path& folder, bool readOnly);

  bool readOnly() const { return readOnly_; }
  const std::filesystem::path& folder() const { return folder_; }

  std::expected<File, EFI_STATUS> openRoot() const;
  // `path` from the root when it begins with '\', else from `from`.
  // EFI_NOT_FOUND when absent and not created, EFI_WRITE_PROTECTED for write
  // or create on a read-only volume, EFI_ACCESS_DENIED for write to a
  // read-only file or a path that leads out of the folder.
  std::expected<File, EFI_STATUS> open(std::u16string_view path, const OpenRequest& request,
                                       const VolumePath& from = {}) const;

  std::expected<VolumeSpace, EFI_STATUS> space() const;
  const std::u16string& label() const { return label_; }
  void setLabel(std::u16string label) { label_ = std::move(label); }

  int root() const { return root_.get(); }

  // The time the volume dates what it writes, creates, renames or removes
  // with, and the folders that change with it, as a FAT driver dates them by
  // the firmware's clock; without one, the host's own times stand.
  using Clock = std::function<std::optional<timespec>()>;
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // Dates the file or folder open at `fd` by the clock. The data is written
  // either way: a date that does not take leaves the host's.
  void stamp(int fd) const;
  // Sets the times of the file or directory open at `fd` (futimens); 0 or an errno.
  int setTimes(int fd, const timespec (&times)[2]) const;

  // The hidden, system and archive attributes, which a host folder has no
  // place for: the volume keeps them by the file's identity, whatever it is
  // renamed to, for as long as it is mounted (in uefi-host, the worker of a
  // command line or a script). 0 forgets a file's.
  std::uint64_t keptAttributes(const FileIdentity& file) const;
  void keepAttributes(const FileIdentity& file, std::uint64_t attributes) const;

 private:
  VolumeFiles(std::filesystem::path folder, UniqueFd root, bool readOnly)
      : folder_(std::move(folder)), root_(std::move(root)), readOnly_(readOnly) {}
  std::expected<File, EFI_STATUS> rootFile(bool writable) const;
  // What is created there keeps these attributes, and none a removed file left on its inode.
  std::expected<void, EFI_STATUS> keepCreated(int fd, std::uint64_t attributes) const;

  std::filesystem::path folder_;
  UniqueFd root_;
  bool readOnly_;
  std::u16string label_;
  Clock clock_;
  // Changed through the const volume every open file refers to, as its label would be on a disk.
  mutable std::map<FileIdentity, std::uint64_t> kept_;
};

// A name a FAT volume can hold: 1 to 255 code units, none a control
// character, none of " * / : < > ? \ |, and each a whole UCS-2 character.
bool isValidFileName(std::u16string_view name);

}  // namespace host::volume

#endif
