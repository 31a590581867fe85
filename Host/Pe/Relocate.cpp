#include "Pe/Relocate.h"

#include "Pe/Bounds.h"
#include "Support/Describe.h"

#include <cstring>
#include <string_view>

namespace host::pe {

std::expected<void, std::string> applyRelocations(std::span<std::byte> image, DataDirectory directory,
                                                  std::uint32_t delta) {
  using Error = std::unexpected<std::string>;
  const std::span<const std::byte> view = image;
  std::uint64_t at = directory.VirtualAddress;
  const std::uint64_t end = at + directory.Size;
  while (at < end) {
    const auto block = readAt<RelocationBlockHeader>(view, at);
    if (!block || end - at < sizeof(RelocationBlockHeader)) {
      return Error("relocation block at " + hex(at) + " is cut off by the directory's end");
    }
    const auto refuse = [&](std::string_view why) {
      return Error("relocation block at " + hex(at) + " has size " + hex(block->BlockSize) + ", " + std::string(why));
    };
    if (block->BlockSize < sizeof(RelocationBlockHeader)) return refuse("less than its own header");
    if (block->BlockSize % 2 != 0) return refuse("which is odd");
    if (block->BlockSize > end - at) return refuse("past the directory's end");
    const std::uint64_t entries = (block->BlockSize - sizeof(RelocationBlockHeader)) / 2;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint16_t entry = *readAt<std::uint16_t>(view, at + sizeof(RelocationBlockHeader) + 2 * i);
      const std::uint16_t type = entry >> 12;
      const std::uint64_t target = std::uint64_t{block->PageRva} + (entry & 0x0FFF);
      if (type == kRelocationAbsolute) continue;
      if (type != kRelocationHighLow) {
        return Error("relocation type " + std::to_string(type) + " at " + hex(target) + " is not supported");
      }
      if (!fits(target, 4, image.size())) return Error("relocation target " + hex(target) + " lies outside the image");
      std::uint32_t value;
      std::memcpy(&value, image.data() + target, 4);
      value += delta;  // wraps modulo 2^32 as the address space does
      std::memcpy(image.data() + target, &value, 4);
    }
    at += block->BlockSize;
  }
  return {};
}

}  // namespace host::pe
