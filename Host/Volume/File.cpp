/*
 * Carries out the operations on an open file or directory through Linux calls on its descriptor,
 * turning failures into EFI statuses. Contents are read and written at position_, which the object
 * tracks itself, not at the descriptor's own offset. A directory is listed whole into entries_ at
 * the first peekEntry and walked with entryIndex_, until setPosition(0) drops the list. Rename and
 * remove work on name_ inside parent_, and first check with stillNamed that this name still leads
 * to the open file.
 */
#include "Volume/File.h"

#include "Support/Utf.h"
#include "Volume/Errno.h"
#include "Volume/Lookup.h"
#include "Volume/VolumeFiles.h"

#include <Protocol/SimpleFileSystem.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace host::volume {
namespace {

constexpr std::uint64_t kEndOfFile = 0xFFFFFFFFFFFFFFFFull;

timespec hostTime(const statx_timestamp& time) {
  return timespec{static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

// Details of `name` in `directory` (or of `directory` itself with AT_EMPTY_PATH), shown as `shown`.
std::expected<FileDetails, EFI_STATUS> detailsAt(const VolumeFiles& volume, int directory, const char* name, int flags,
                                                 std::u16string shown) {
  struct statx info {};
  if (statx(directory, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::unexpected(statusOfErrno(errno));
  }
  const bool directoryEntry = S_ISDIR(info.stx_mode);
  std::uint64_t attributes = directoryEntry ? EFI_FILE_DIRECTORY : 0;
  if ((info.stx_mode & S_IWUSR) == 0) attributes |= EFI_FILE_READ_ONLY;
  // makedev packs the two halves of the device number into the form st_dev has, so this key equals
  // the one identityOf builds from fstat.
  attributes |= volume.keptAttributes({makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino});
  const timespec modified = hostTime(info.stx_mtime);
  // stx_blocks counts units of 512 bytes whatever the file system's block size, so 8 blocks are
  // 4096 bytes.
  return FileDetails{std::move(shown),
                     directoryEntry ? 0 : info.stx_size,
                     info.stx_blocks * 512,
                     (info.stx_mask & STATX_BTIME) ? hostTime(info.stx_btime) : modified,
                     hostTime(info.stx_atime),
                     modified,
                     attributes};
}

std::expected<std::vector<std::string>, EFI_STATUS> namesIn(int directory) {
  // Opening "." anew gives a descriptor with its own directory offset, so each listing starts at
  // the first entry and closedir leaves the caller's descriptor open.
  const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::unexpected(statusOfErrno(errno));
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listed), closedir);
  if (!dir) {
    // fdopendir takes the descriptor over only when it succeeds.
    close(listed);
    return std::unexpected(EFI_OUT_OF_RESOURCES);
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace

std::expected<FileIdentity, EFI_STATUS> identityOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::unexpected(statusOfErrno(errno));
  return FileIdentity{status.st_dev, status.st_ino};
}

std::expected<FileDetails, EFI_STATUS> detailsOf(const VolumeFiles& volume, int fd, std::u16string name) {
  return detailsAt(volume, fd, "", AT_EMPTY_PATH, std::move(name));
}

File::File(const VolumeFiles& volume, VolumeFd fd, VolumeFd parent, std::string name, VolumePath path, bool directory,
           bool writable)
    : volume_(&volume),
      fd_(std::move(fd)),
      parent_(std::move(parent)),
      name_(std::move(name)),
      path_(std::move(path)),
      directory_(directory),
      writable_(writable) {}

std::expected<std::size_t, EFI_STATUS> File::read(std::span<std::byte> buffer) {
  if (directory_) return std::unexpected(EFI_UNSUPPORTED);
  struct stat status {};
  if (fstat(fd_.get(), &status) != 0) return std::unexpected(EFI_DEVICE_ERROR);
  // A position exactly at the end reads 0 bytes, one beyond it is an error: in a 10-byte file, 10
  // gives 0 and 11 fails.
  if (position_ > static_cast<std::uint64_t>(status.st_size)) return std::unexpected(EFI_DEVICE_ERROR);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = pread(fd_.get(), buffer.data() + done, buffer.size() - done, position_ + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(EFI_DEVICE_ERROR);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  position_ += done;
  return done;
}

// Collects chunks until read returns 0: 40000 bytes come as 16384, 16384 and 7232. On an error the
// bytes so far are discarded, but position_ stays past them.
std::expected<std::vector<std::byte>, EFI_STATUS> File::readAll() {
  std::vector<std::byte> bytes;
  std::byte chunk[16 * 1024];
  for (;;) {
    const auto got = read(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + *got);
  }
}

// Unlike read, a failure midway still reports the bytes written before it, and position_ moves
// past them.
File::Written File::write(std::span<const std::byte> data) {
  if (directory_) return {0, EFI_UNSUPPORTED};
  if (volume_->readOnly()) return {0, EFI_WRITE_PROTECTED};
  if (!writable_) return {0, EFI_ACCESS_DENIED};
  std::size_t done = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (done < data.size()) {
    const ssize_t put = pwrite(fd_.get(), data.data() + done, data.size() - done, position_ + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A result of 0 with bytes left to write ends the loop as a full volume, since retrying
      // might never finish.
      status = put < 0 ? statusOfErrno(errno) : EFI_VOLUME_FULL;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  position_ += done;
  if (done != 0) volume_->stamp(fd_.get());
  return {done, status};
}

std::expected<std::uint64_t, EFI_STATUS> File::position() const {
  if (directory_) return std::unexpected(EFI_UNSUPPORTED);
  return position_;
}

std::expected<void, EFI_STATUS> File::setPosition(std::uint64_t position) {
  if (directory_) {
    if (position != 0) return std::unexpected(EFI_UNSUPPORTED);
    entries_.reset();
    entryIndex_ = 0;
    return {};
  }
  if (position == kEndOfFile) {
    struct stat status {};
    if (fstat(fd_.get(), &status) != 0) return std::unexpected(EFI_DEVICE_ERROR);
    position = static_cast<std::uint64_t>(status.st_size);
  }
  // The position is not held to the file's size: beyond the end, read fails, while a write of at
  // least one byte extends the file and the gap reads as zeros.
  position_ = position;
  return {};
}

std::expected<FileDetails, EFI_STATUS> File::details() const {
  return detailsOf(*volume_, fd_.get(), isRoot() ? std::u16string() : path_.back());
}

// The list is built aside and replaces entries_ only at the end, so a failure leaves the earlier
// state as it was.
std::expected<void, EFI_STATUS> File::listEntries() {
  auto names = namesIn(fd_.get());
  if (!names) return std::unexpected(names.error());
  std::vector<FileDetails> entries;
  if (!isRoot()) {
    auto self = detailsOf(*volume_, fd_.get(), u".");
    auto up = detailsOf(*volume_, parent_.get(), u"..");
    if (!self || !up) return std::unexpected(EFI_DEVICE_ERROR);
    // As FAT keeps them: the subdirectory's own records of itself and its parent, dated with it, not the
    // parent's dates, and neither hidden, system nor archive whatever the folders are.
    up->created = self->created;
    up->accessed = self->accessed;
    up->modified = self->modified;
    self->attributes &= ~kKeptAttributes;
    up->attributes &= ~kKeptAttributes;
    entries.push_back(std::move(*self));
    entries.push_back(std::move(*up));
  }
  for (const auto& name : *names) {
    // A name no UCS-2 path can ask for is not shown.
    const auto shown = fromUtf8(name);
    if (!shown || !isValidFileName(*shown)) continue;
    struct stat status {};
    if (fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Starting as not found makes sockets, pipes, devices and links with no usable target drop out
    // of the list.
    std::expected<FileDetails, EFI_STATUS> found = std::unexpected(EFI_NOT_FOUND);
    if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) {
      found = detailsAt(*volume_, fd_.get(), name.c_str(), 0, *shown);
    } else if (S_ISLNK(status.st_mode)) {
      // Shown as what it leads to, when that lies inside the volume.
      VolumePath through = path_;
      through.push_back(*shown);
      const auto target = lookUp(volume_->root(), through, false);
      if (target && (S_ISDIR(target->status->st_mode) || S_ISREG(target->status->st_mode))) {
        // A target without a parent is the volume's root, described through its own descriptor.
        // Either way the entry keeps the link's name.
        found = target->parent ? detailsAt(*volume_, target->parent.get(), target->name.c_str(), 0, *shown)
                               : detailsOf(*volume_, volume_->root(), *shown);
      }
    }
    if (found) entries.push_back(std::move(*found));
  }
  entries_ = std::move(entries);
  entryIndex_ = 0;
  return {};
}

// Hands out a copy and does not move on, so the same entry comes back until nextEntry is called.
// An empty optional means the end, not an error.
std::expected<std::optional<FileDetails>, EFI_STATUS> File::peekEntry() {
  if (!directory_) return std::unexpected(EFI_UNSUPPORTED);
  if (!entries_) {
    if (auto listed = listEntries(); !listed) return std::unexpected(listed.error());
  }
  if (entryIndex_ >= entries_->size()) return std::optional<FileDetails>();
  return std::optional((*entries_)[entryIndex_]);
}

// The open file and whatever the name leads to now must agree in inode and device. A symbolic link
// put in the file's place is not followed, so it does not match; the root, having no parent_,
// gives false.
bool File::stillNamed() const {
  struct stat mine {};
  struct stat named {};
  return parent_ && fstat(fd_.get(), &mine) == 0 &&
         fstatat(parent_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_ino == named.st_ino &&
         mine.st_dev == named.st_dev;
}

std::expected<void, EFI_STATUS> File::rename(const std::u16string& to) {
  if (isRoot()) return std::unexpected(EFI_ACCESS_DENIED);
  // Needs the root check above, since an empty path_ has no last element to leave out. For {"A",
  // "x.txt"} this gives {"A"}.
  const VolumePath directory(path_.begin(), path_.end() - 1);
  const auto target = joinPath(directory, to);
  if (!target) return std::unexpected(target.error());
  if (target->empty()) return std::unexpected(EFI_ACCESS_DENIED);
  if (!isValidFileName(target->back())) return std::unexpected(EFI_INVALID_PARAMETER);
  auto entry = lookUp(volume_->root(), *target, true);
  if (!entry) return std::unexpected(entry.error());
  if (!stillNamed()) return std::unexpected(EFI_ACCESS_DENIED);
  if (entry->status) {
    // Only a change of case may name a file that exists: this one.
    struct stat mine {};
    if (fstat(fd_.get(), &mine) != 0 || entry->status->st_ino != mine.st_ino || entry->status->st_dev != mine.st_dev) {
      return std::unexpected(EFI_ACCESS_DENIED);
    }
    // The spelling asked for replaces the one the lookup found, so that "readme.txt" can become
    // "README.TXT".
    entry->name = toUtf8(target->back());
    entry->path.back() = target->back();
  }
  if (renameat(parent_.get(), name_.c_str(), entry->parent.get(), entry->name.c_str()) != 0) {
    // EINVAL: a directory moved into itself.
    return std::unexpected(errno == EINVAL ? EFI_ACCESS_DENIED : statusOfErrno(errno));
  }
  // Both directories are stamped before parent_ is overwritten, while the old one can still be
  // reached. The object's fields change last, so a failure above leaves them as they were.
  volume_->stamp(parent_.get());
  volume_->stamp(entry->parent.get());
  parent_ = std::move(entry->parent);
  name_ = std::move(entry->name);
  path_ = std::move(entry->path);
  return {};
}

// Applies the parts in a fixed order and undoes nothing: if the rename succeeds and the resize
// then fails, the file stays renamed. Times come after the size because resizing changes the
// modification time, which would overwrite the one asked for.
std::expected<void, EFI_STATUS> File::change(const FileChange& change) {
  if (volume_->readOnly()) return std::unexpected(EFI_WRITE_PROTECTED);
  // The kept attributes are not counted here either, so they too can change through a handle
  // opened for reading.
  const bool contents = change.name || change.size || change.accessed || change.modified;
  // The read-only attribute is the one thing a handle opened for reading may change.
  if (contents && !writable_) return std::unexpected(EFI_ACCESS_DENIED);
  if (change.size && directory_) return std::unexpected(EFI_ACCESS_DENIED);
  // FAT's root directory has no entry to hold an attribute, and the volume folder's own mode is not an image's.
  if (isRoot() && (change.readOnly || change.kept)) return std::unexpected(EFI_ACCESS_DENIED);
  if (change.name) {
    if (auto renamed = rename(*change.name); !renamed) return renamed;
  }
  if (change.size) {
    // position_ is not adjusted: with it at 100 and the file cut to 40 bytes, the next read fails
    // until setPosition brings it back.
    if (ftruncate(fd_.get(), static_cast<off_t>(*change.size)) != 0) return std::unexpected(statusOfErrno(errno));
    volume_->stamp(fd_.get());
  }
  if (change.accessed || change.modified) {
    const timespec times[2] = {change.accessed.value_or(timespec{0, UTIME_OMIT}),
                               change.modified.value_or(timespec{0, UTIME_OMIT})};
    if (const int error = volume_->setTimes(fd_.get(), times); error != 0) return std::unexpected(statusOfErrno(error));
  }
  if (change.readOnly) {
    struct stat status {};
    if (fstat(fd_.get(), &status) != 0) return std::unexpected(statusOfErrno(errno));
    // Setting read-only clears the write bits of owner, group and others, but clearing it gives
    // back only the owner's: 0664 becomes 0444, then 0644.
    const mode_t mode = *change.readOnly ? status.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : status.st_mode | S_IWUSR;
    // st_mode also holds the file type, which the mask removes, leaving the permission and special
    // bits.
    if (fchmod(fd_.get(), mode & 07777) != 0) return std::unexpected(statusOfErrno(errno));
  }
  if (change.kept) {
    const auto file = identityOf(fd_.get());
    if (!file) return std::unexpected(file.error());
    // Kept under device and inode, not under the name, so the attributes stay with the file when
    // it is renamed.
    volume_->keepAttributes(*file, *change.kept);
  }
  return {};
}

std::expected<void, EFI_STATUS> File::flush() {
  if (directory_) return {};
  if (volume_->readOnly()) return std::unexpected(EFI_WRITE_PROTECTED);
  if (!writable_) return std::unexpected(EFI_ACCESS_DENIED);
  if (fsync(fd_.get()) != 0) return std::unexpected(EFI_DEVICE_ERROR);
  return {};
}

EFI_STATUS File::remove() {
  if (volume_->readOnly() || !writable_ || isRoot() || !stillNamed()) return EFI_WARN_DELETE_FAILURE;
  // Taken before the unlink, so st_nlink still counts this name and 1 means it is the last. A
  // directory's count can be higher without other names, which is why directory_ is tested
  // separately below.
  struct stat status {};
  if (fstat(fd_.get(), &status) != 0) return EFI_WARN_DELETE_FAILURE;
  if (unlinkat(parent_.get(), name_.c_str(), directory_ ? AT_REMOVEDIR : 0) != 0) return EFI_WARN_DELETE_FAILURE;
  // Its inode may be another file's next; a file the host links elsewhere too keeps them.
  if (directory_ || status.st_nlink <= 1) volume_->keepAttributes({status.st_dev, status.st_ino}, 0);
  volume_->stamp(parent_.get());
  return EFI_SUCCESS;
}

}  // namespace host::volume
