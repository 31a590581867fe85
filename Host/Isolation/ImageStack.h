// The stack an image runs on: mapped for it alone, with an inaccessible page
// below it, so that an image that overruns it faults at a known address.
#ifndef HOST_ISOLATION_IMAGE_STACK_H_
#define HOST_ISOLATION_IMAGE_STACK_H_

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace host::isolation {

class ImageStack {
 public:
  // Far more than the 128 KiB UEFI promises an application: the host's own
  // services, and the images they start, run on it too.
  static constexpr std::size_t kSize = 1u << 20;

  static std::expected<ImageStack, std::string> create();
  ImageStack(ImageStack&& other) noexcept;
  ImageStack& operator=(ImageStack&&) = delete;
  ImageStack(const ImageStack&) = delete;
  ~ImageStack();

  void* top() const { return base_ + guardSize_ + kSize; }  // 16-byte aligned
  bool inGuard(std::uintptr_t address) const {
    return address >= reinterpret_cast<std::uintptr_t>(base_) &&
           address < reinterpret_cast<std::uintptr_t>(base_) + guardSize_;
  }
  const std::byte* bottom() const { return base_ + guardSize_; }

 private:
  ImageStack(std::byte* base, std::size_t guardSize) : base_(base), guardSize_(guardSize) {}

  std::byte* base_;  // the guard page; the stack follows it
  std::size_t guardSize_;
};

}  // namespace host::isolation

#endif
