/*
 * Copies bytes between callers and an image file through one shared mapping that is moved as
 * offsets demand. open() vets the descriptor and records the file's device and inode, which
 * reach() compares before each new mapping. Both read and write loop over reach(), copying what
 * the current window holds. A window being replaced is synced first, so flush() has just the
 * present one to write back.
 */
#include "Firmware/DiskFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace host::fw {
namespace {

// Large enough that a loader's reads rarely move it, small enough for a 32-bit worker's address space.
constexpr std::uint64_t kWindowBytes = 8 << 20;

}  // namespace

std::expected<std::shared_ptr<DiskFile>, std::string> DiskFile::open(int fd, bool readOnly) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return std::unexpected(std::string("cannot be looked at: ") + std::strerror(errno));
  if (!S_ISREG(file.st_mode)) return std::unexpected("is not a regular file");
  const auto size = static_cast<std::uint64_t>(file.st_size);
  if (size == 0 || size % kBlockSize != 0) {
    return std::unexpected("is " + std::to_string(size) + " bytes, not a whole number of " +
                           std::to_string(kBlockSize) + "-byte blocks");
  }
  // A shared writable mapping needs O_RDWR, so a descriptor of lesser access is refused here
  // instead of failing at the first reach().
  const int mode = fcntl(fd, F_GETFL);
  if (mode < 0 || (!readOnly && (mode & O_ACCMODE) != O_RDWR)) return std::unexpected("is not open for writing");
  return std::make_shared<DiskFile>(fd, size, readOnly, file.st_dev, file.st_ino);
}

DiskFile::DiskFile(int fd, std::uint64_t size, bool readOnly, dev_t device, ino_t inode)
    : fd_(fd), size_(size), readOnly_(readOnly), device_(device), inode_(inode) {}

DiskFile::~DiskFile() { unmap(); }

bool DiskFile::unmap() {
  if (!window_) return true;
  // Written back before the window goes, for FlushBlocks cannot reach it after.
  const bool synced = !windowChanged_ || msync(window_, windowBytes_, MS_SYNC) == 0;
  munmap(window_, windowBytes_);
  window_ = nullptr;
  windowChanged_ = false;
  return synced;
}

bool DiskFile::reach(std::uint64_t offset) {
  // Rounds down to a multiple of the window, which also gives mmap its page alignment: offset
  // 20,000,000 yields 16,777,216. The offset must lie below size_, or the unsigned size_ - at goes
  // wrong.
  const std::uint64_t at = offset / kWindowBytes * kWindowBytes;
  if (window_ && windowAt_ == at) return true;
  if (!unmap()) return false;
  // Image code can close the disk's number and open a file of its own there: only the disk is mapped.
  struct stat file {};
  if (fstat(fd_, &file) != 0 || file.st_dev != device_ || file.st_ino != inode_) return false;
  // The last window is cut at the file's end: a 20 MiB disk has 4 MiB in its third.
  const auto bytes = static_cast<std::size_t>(std::min(kWindowBytes, size_ - at));
  void* mapped =
      mmap64(nullptr, bytes, PROT_READ | (readOnly_ ? 0 : PROT_WRITE), MAP_SHARED, fd_, static_cast<off64_t>(at));
  if (mapped == MAP_FAILED) return false;
  window_ = static_cast<std::byte*>(mapped);
  windowAt_ = at;
  windowBytes_ = bytes;
  return true;
}

EFI_STATUS DiskFile::read(std::uint64_t offset, std::span<std::byte> into) {
  while (!into.empty()) {
    if (!reach(offset)) return EFI_DEVICE_ERROR;
    // A request may straddle windows: 4096 bytes from 512 below the 8 MiB mark copy 512, then 3584
    // after the next reach().
    const std::size_t count = std::min<std::uint64_t>(into.size(), windowAt_ + windowBytes_ - offset);
    std::memcpy(into.data(), window_ + (offset - windowAt_), count);
    offset += count;
    into = into.subspan(count);
  }
  return EFI_SUCCESS;
}

EFI_STATUS DiskFile::write(std::uint64_t offset, std::span<const std::byte> from) {
  if (readOnly_) return EFI_WRITE_PROTECTED;
  while (!from.empty()) {
    if (!reach(offset)) return EFI_DEVICE_ERROR;
    const std::size_t count = std::min<std::uint64_t>(from.size(), windowAt_ + windowBytes_ - offset);
    std::memcpy(window_ + (offset - windowAt_), from.data(), count);
    // Set on each turn, as reach() clears it when it moves the window.
    windowChanged_ = true;
    offset += count;
    from = from.subspan(count);
  }
  return EFI_SUCCESS;
}

EFI_STATUS DiskFile::flush() {
  if (!window_ || !windowChanged_) return EFI_SUCCESS;
  if (msync(window_, windowBytes_, MS_SYNC) != 0) return EFI_DEVICE_ERROR;
  windowChanged_ = false;
  return EFI_SUCCESS;
}

}  // namespace host::fw
