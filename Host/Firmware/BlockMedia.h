// What a block device reads and writes: a run of bytes, its size a whole
// number of 512-byte blocks. The volume's disk, and a window of a disk that
// is one of its partitions, are media; EFI_BLOCK_IO_PROTOCOL and
// EFI_DISK_IO_PROTOCOL (BlockDevices.h) check what image code asks before
// any reaches one.
#ifndef HOST_FIRMWARE_BLOCK_MEDIA_H_
#define HOST_FIRMWARE_BLOCK_MEDIA_H_

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host::fw {

inline constexpr std::uint32_t kBlockSize = 512;

class BlockMedia {
 public:
  virtual ~BlockMedia() = default;
  virtual std::uint64_t size() const = 0;  // in bytes
  virtual bool readOnly() const = 0;
  // `into.size()` bytes from `offset`, which lie inside the media.
  virtual EFI_STATUS read(std::uint64_t offset, std::span<std::byte> into) = 0;
  virtual EFI_STATUS write(std::uint64_t offset, std::span<const std::byte> from) = 0;
  // Every write so far on the media itself.
  virtual EFI_STATUS flush() { return EFI_SUCCESS; }
};

// The bytes of `whole` from `first` on, `size` of them: a partition.
class MediaWindow final : public BlockMedia {
 public:
  MediaWindow(std::shared_ptr<BlockMedia> whole, std::uint64_t first, std::uint64_t size)
      : whole_(std::move(whole)), first_(first), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool readOnly() const override { return whole_->readOnly(); }
  EFI_STATUS read(std::uint64_t offset, std::span<std::byte> into) override {
    return whole_->read(first_ + offset, into);
  }
  EFI_STATUS write(std::uint64_t offset, std::span<const std::byte> from) override {
    return whole_->write(first_ + offset, from);
  }
  EFI_STATUS flush() override { return whole_->flush(); }

 private:
  std::shared_ptr<BlockMedia> whole_;
  std::uint64_t first_;
  std::uint64_t size_;
};

}  // namespace host::fw

#endif
