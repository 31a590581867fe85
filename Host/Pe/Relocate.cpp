/*
 * Walks the relocation directory block by block and adds the load delta in place to each address
 * the blocks list. Block headers are checked before their entries are read, and targets before
 * they are written. The first refusal ends the walk, leaving earlier fix-ups applied.
 */
#include "Pe/Relocate.h"

#include "Pe/Bounds.h"
#include "Support/Describe.h"

#include <cstring>
#include <string_view>

namespace host::pe {

namespace {

// Adds delta to the Width-byte address at `at`, modulo 2^(8 * Width) as the address space wraps.
template <class Width>
void addTo(std::byte* at, std::uint64_t delta) {
  Width value;
  // Copied out and back because a fix-up's target need not be aligned for Width.
  std::memcpy(&value, at, sizeof value);
  value = static_cast<Width>(value + delta);
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

std::expected<void, std::string> applyRelocations(std::span<std::byte> image, DataDirectory directory,
                                                  const MachineFormat& format, std::uint64_t delta) {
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
    // A smaller size would wrap the entry count below, and a size of zero would keep the walk at
    // this block for good.
    if (block->BlockSize < sizeof(RelocationBlockHeader)) return refuse("less than its own header");
    if (block->BlockSize % 2 != 0) return refuse("which is odd");
    if (block->BlockSize > end - at) return refuse("past the directory's end");
    const std::uint64_t entries = (block->BlockSize - sizeof(RelocationBlockHeader)) / 2;
    for (std::uint64_t i = 0; i < entries; ++i) {
      // The result is not tested: the block ends within the directory, which the caller must
      // already have checked to lie inside the image.
      const std::uint16_t entry = *readAt<std::uint16_t>(view, at + sizeof(RelocationBlockHeader) + 2 * i);
      // The top four bits are the type, the rest an offset into the page: 0xA010 in the block of
      // page 0x2000 is type 10 at 0x2010.
      const std::uint16_t type = entry >> 12;
      const std::uint64_t target = std::uint64_t{block->PageRva} + (entry & 0x0FFF);
      if (type == kRelocationAbsolute) continue;
      if (type != format.relocation) {
        return Error("relocation type " + std::to_string(type) + " at " + hex(target) + " is not supported in " +
                     std::string(format.format));
      }
      if (!fits(target, format.relocationSize, image.size())) {
        return Error("relocation target " + hex(target) + " lies outside the image");
      }
      if (format.relocationSize == 8) {
        addTo<std::uint64_t>(image.data() + target, delta);
      } else {
        addTo<std::uint32_t>(image.data() + target, delta);
      }
    }
    at += block->BlockSize;
  }
  return {};
}

}  // namespace host::pe
