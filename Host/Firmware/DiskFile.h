// A disk image the user handed over (--disk) as a block device's media: the
// file behind a descriptor the supervisor opened, read and written through a
// window of it mapped shared, so that every change reaches the file and no
// call the platform makes can grow it, shrink it or touch a byte past its end.
// The worker holds the descriptor below the volume's, where the system call
// filter lets image code neither read, write, truncate nor allocate through it.
// A window at a time keeps a disk of any size within a 32-bit address space.
#ifndef HOST_FIRMWARE_DISK_FILE_H_
#define HOST_FIRMWARE_DISK_FILE_H_

#include "Firmware/BlockMedia.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace host::fw {

class DiskFile final : public BlockMedia {
 public:
  // Refused: a descriptor that is not of a regular file of whole blocks, or
  // one open for reading only when `readOnly` is false.
  static std::expected<std::shared_ptr<DiskFile>, std::string> open(int fd, bool readOnly);
  ~DiskFile() override;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  std::uint64_t size() const override { return size_; }
  bool readOnly() const override { return readOnly_; }
  EFI_STATUS read(std::uint64_t offset, std::span<std::byte> into) override;
  EFI_STATUS write(std::uint64_t offset, std::span<const std::byte> from) override;
  EFI_STATUS flush() override;

  DiskFile(int fd, std::uint64_t size, bool readOnly, dev_t device, ino_t inode);

 private:
  // Maps the window that holds `offset`: false when it cannot be, or the descriptor is no longer the disk's.
  bool reach(std::uint64_t offset);
  bool unmap();

  int fd_;
  std::uint64_t size_;
  bool readOnly_;
  dev_t device_;
  ino_t inode_;
  std::byte* window_ = nullptr;
  std::uint64_t windowAt_ = 0;
  std::size_t windowBytes_ = 0;
  bool windowChanged_ = false;
};

}  // namespace host::fw

#endif
