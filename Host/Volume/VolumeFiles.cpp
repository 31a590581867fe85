/*
 * Turns UEFI paths into open Files beneath one root descriptor. Opening joins the path to its
 * starting directory, has lookUp find the entry and its parent, then creates or opens the name
 * relative to that parent. Attributes that mode bits cannot hold live in a map on the volume, and
 * dates come from an optional clock; a new file gets both before its File is returned.
 */
#include "Volume/VolumeFiles.h"

#include "Volume/Errno.h"
#include "Volume/Lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host::volume {
namespace {

constexpr std::u16string_view kForbidden = u"\"*/:<>?\\|";
constexpr std::size_t kMaxNameLength = 255;

// As root, the host lets any file be written: the read-only attribute is
// the owner's write bit, and the volume enforces it itself.
bool hasReadOnlyAttribute(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// O_NONBLOCK keeps the open from waiting on a FIFO put there after the lookup, and O_NOFOLLOW
// refuses a link. The mode counts only with O_CREAT and is narrowed by the umask.
std::expected<UniqueFd, EFI_STATUS> openAt(int directory, const std::string& name, int flags) {
  UniqueFd fd(openat(directory, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd) return std::unexpected(statusOfErrno(errno));
  return fd;
}

}  // namespace

// Surrogates must come in pairs: D83D DE00 passes and takes two of the 255 units, while either
// half alone is refused. A high half checks its successor and skips it, so a low half met by the
// loop is a stray.
bool isValidFileName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name == u"." || name == u"..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c < 0x20 || kForbidden.find(c) != kForbidden.npos) return false;
    const bool high = c >= 0xD800 && c < 0xDC00;
    const bool low = c >= 0xDC00 && c < 0xE000;
    if (low) return false;
    if (high && !(i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)) return false;
    if (high) ++i;
  }
  return true;
}

std::expected<VolumeFiles, std::string> VolumeFiles::mount(const std::filesystem::path& folder, bool readOnly) {
  UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return std::unexpected("cannot open volume " + folder.string() + ": " + std::strerror(errno));
  return VolumeFiles(folder, std::move(root), readOnly);
}

std::expected<File, EFI_STATUS> VolumeFiles::openRoot() const { return rootFile(!readOnly_); }

// The File borrows the root descriptor, so dropping it leaves the volume's own open. The root has
// no parent and no name, and its write bit is not consulted.
std::expected<File, EFI_STATUS> VolumeFiles::rootFile(bool writable) const {
  return File(*this, VolumeFd::borrowed(root()), VolumeFd{}, {}, {}, true, writable);
}

std::expected<File, EFI_STATUS> VolumeFiles::open(std::u16string_view path, const OpenRequest& request,
                                                  const VolumePath& from) const {
  const bool write = request.write || request.create;
  // Checked before the path is parsed, so on a read-only volume even a missing path gives this
  // status.
  if (write && readOnly_) return std::unexpected(EFI_WRITE_PROTECTED);
  const auto joined = joinPath(from, path);
  if (!joined) return std::unexpected(joined.error());
  if (joined->empty()) return rootFile(write);
  // No file can bear a name FAT refuses, so creating one is a bad parameter, not a miss.
  if (request.create && !isValidFileName(joined->back())) return std::unexpected(EFI_INVALID_PARAMETER);
  auto entry = lookUp(root(), *joined, request.create);
  if (!entry) return std::unexpected(entry.error());
  const int parent = entry->parent.get();

  if (!entry->status) {
    if (request.directory) {
      if (mkdirat(parent, entry->name.c_str(), request.readOnly ? 0555 : 0777) != 0) {
        return std::unexpected(statusOfErrno(errno));
      }
      auto fd = openAt(parent, entry->name, O_RDONLY | O_DIRECTORY);
      if (!fd) return std::unexpected(fd.error());
      if (const auto made = keepCreated(fd->get(), request.kept); !made) return std::unexpected(made.error());
      stamp(fd->get());
      stamp(parent);
      return File(*this, std::move(*fd), std::move(entry->parent), entry->name, std::move(entry->path), true, true);
    }
    // O_EXCL makes a name that appeared since the lookup an error instead of opening it.
    auto fd = openAt(parent, entry->name, O_RDWR | O_CREAT | O_EXCL);
    if (!fd) return std::unexpected(fd.error());
    // The descriptor is already open for reading and writing and stays so; the mode affects later
    // opens.
    if (request.readOnly && fchmod(fd->get(), 0444) != 0) return std::unexpected(statusOfErrno(errno));
    if (const auto made = keepCreated(fd->get(), request.kept); !made) return std::unexpected(made.error());
    stamp(fd->get());
    stamp(parent);
    return File(*this, std::move(*fd), std::move(entry->parent), entry->name, std::move(entry->path), false, true);
  }

  // A create request for an existing name opens it as it is: nothing is truncated, and
  // `directory`, `readOnly` and `kept` go unused.
  const struct stat& status = *entry->status;
  const bool directory = S_ISDIR(status.st_mode);
  if (!directory && !S_ISREG(status.st_mode)) return std::unexpected(EFI_ACCESS_DENIED);
  if (write && hasReadOnlyAttribute(status)) return std::unexpected(EFI_ACCESS_DENIED);
  // The host refuses to open a directory for writing, so it is opened for reading and `write`
  // alone tells the File what was granted.
  auto fd = openAt(parent, entry->name, directory ? O_RDONLY | O_DIRECTORY : write ? O_RDWR : O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  // What was opened is what was looked at, not something swapped in since.
  struct stat opened {};
  if (fstat(fd->get(), &opened) != 0 || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev) {
    return std::unexpected(EFI_ACCESS_DENIED);
  }
  return File(*this, std::move(*fd), std::move(entry->parent), entry->name, std::move(entry->path), directory, write);
}

std::uint64_t VolumeFiles::keptAttributes(const FileIdentity& file) const {
  const auto found = kept_.find(file);
  return found == kept_.end() ? 0 : found->second;
}

// Bits outside kKeptAttributes are dropped, and when none remain the entry goes, so the map holds
// no zero values.
void VolumeFiles::keepAttributes(const FileIdentity& file, std::uint64_t attributes) const {
  if (attributes & kKeptAttributes) {
    kept_[file] = attributes & kKeptAttributes;
  } else {
    kept_.erase(file);
  }
}

std::expected<void, EFI_STATUS> VolumeFiles::keepCreated(int fd, std::uint64_t attributes) const {
  const auto file = identityOf(fd);
  if (!file) return std::unexpected(file.error());
  keepAttributes(*file, attributes);
  return {};
}

// The root is recognised by descriptor number, which a borrowed VolumeFd shares, so creating a
// file at the top level does not stamp the folder.
void VolumeFiles::stamp(int fd) const {
  // A FAT root has no date of its own, and the volume's folder is the host's to date.
  if (!clock_ || fd == root()) return;
  const auto now = clock_();
  if (!now) return;
  const timespec times[2] = {{0, UTIME_OMIT}, *now};
  (void)setTimes(fd, times);
}

int VolumeFiles::setTimes(int fd, const timespec (&times)[2]) const {
  // The folder's own descriptor stays below kFirstVolumeFd, where the filter
  // refuses a change through it: its times change through one opened for that.
  UniqueFd folder;
  if (fd == root()) {
    folder = UniqueFd(openat(root(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return errno;
    // `folder` is declared outside this block so that its descriptor is still open for futimens.
    fd = folder.get();
  }
  return futimens(fd, times) == 0 ? 0 : errno;
}

std::expected<VolumeSpace, EFI_STATUS> VolumeFiles::space() const {
  struct statvfs info {};
  if (fstatvfs(root(), &info) != 0) return std::unexpected(statusOfErrno(errno));
  // f_blocks and f_bavail count in f_frsize units, with f_bsize used when that is 0: 1000 blocks
  // of 4096 give 4096000 bytes. f_bavail leaves out blocks reserved for privileged users.
  const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  return VolumeSpace{info.f_blocks * unit, info.f_bavail * unit,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(unit, UINT32_MAX))};
}

}  // namespace host::volume
