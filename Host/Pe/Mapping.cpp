/*
 * Obtains page-granular anonymous memory for an image at a chosen alignment and releases it when
 * its owner goes. create() maps more than it needs, trims both ends and makes the last kept page
 * inaccessible. The object records just the start and the rounded size, so every later release
 * adds one page for the guard. A null data_ means nothing is owned: a move leaves the source that
 * way, and the destructor and the assignment then skip munmap.
 */
#include "Pe/Mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace host::pe {

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::expected<Mapping, std::string> Mapping::create(std::size_t size, std::size_t alignment) {
  const std::size_t page = pageSize();
  alignment = std::max(alignment, page);
  const std::size_t rounded = (size + page - 1) / page * page;
  // One inaccessible page follows the image, so that a write past its end
  // faults instead of landing in whatever happens to be mapped next.
  const std::size_t kept = rounded + page;
  // Over-map by the alignment, then give back the slack on both sides.
  const std::size_t reserved = kept + alignment - page;
  void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return std::unexpected(std::string("cannot map the image: ") + std::strerror(errno));
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // With 0x1000 pages, size 0x2800 and alignment 0x10000, 0x13000 bytes are reserved. A start of
  // 0x7F008000 is aligned to 0x7F010000, so 0x8000 bytes go back in front and 0x7000 behind,
  // leaving 0x4000.
  const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + reserved;
  if (end > aligned + kept) munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
  if (mprotect(reinterpret_cast<void*>(aligned + rounded), page, PROT_NONE) != 0) {
    // Saved first, since munmap may overwrite errno.
    const int error = errno;
    munmap(reinterpret_cast<void*>(aligned), kept);
    return std::unexpected(std::string("cannot guard the image: ") + std::strerror(error));
  }
  return Mapping(reinterpret_cast<std::byte*>(aligned), rounded);
}

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    // The old mapping must go before its address is overwritten.
    if (data_) munmap(data_, size_ + pageSize());
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Mapping::~Mapping() {
  if (data_) munmap(data_, size_ + pageSize());
}

std::expected<void, std::string> Mapping::protect(std::size_t offset, std::size_t length, int protection) const {
  if (mprotect(data_ + offset, length, protection) != 0) {
    return std::unexpected(std::string("cannot protect the image: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace host::pe
