/*
 * Maps an image's stack and its guard page as one region and unmaps both together at the end. The
 * region has one owner at a time: a move empties its source, whose destructor then does nothing.
 */
#include "Isolation/ImageStack.h"

#include "Isolation/AddressSanitizer.h"
#include "Pe/Mapping.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(HOST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace host::isolation {

std::expected<ImageStack, std::string> ImageStack::create() {
  const std::size_t guard = pe::pageSize();
  void* raw = mmap(nullptr, guard + kSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (raw == MAP_FAILED) return std::unexpected(std::string("cannot map a stack: ") + std::strerror(errno));
  // The stack grows downward, so the guard is the region's lowest page and the usable bytes start
  // right above it.
  if (mprotect(raw, guard, PROT_NONE) != 0) {
    // munmap may overwrite errno, so mprotect's error is kept first for the message.
    const int error = errno;
    munmap(raw, guard + kSize);
    return std::unexpected(std::string("cannot guard a stack: ") + std::strerror(error));
  }
  return ImageStack(static_cast<std::byte*>(raw), guard);
}

ImageStack::ImageStack(ImageStack&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), guardSize_(other.guardSize_) {}

ImageStack::~ImageStack() {
  if (!base_) return;
#if defined(HOST_ADDRESS_SANITIZER)
  // Host frames abandoned on this stack by a stopped image leave their
  // redzones poisoned; the next mapping at this address must start clean.
  __asan_unpoison_memory_region(base_ + guardSize_, kSize);
#endif
  munmap(base_, guardSize_ + kSize);
}

}  // namespace host::isolation
