#include "Firmware/Pool.h"

#include <algorithm>
#include <cstring>

namespace host::fw {
namespace {

// Fresh pool memory is not zero on real firmware: a fixed fill makes an image
// that reads it before writing misbehave the same way every run.
constexpr unsigned char kFreshFill = 0xAF;

constexpr bool isAllocatableType(EFI_MEMORY_TYPE type) {
  const auto value = static_cast<std::uint32_t>(type);
  if (value >= 0x70000000U) return true;  // OEM and OS ranges
  return value < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory &&
         type != EfiUnacceptedMemoryType;
}

}  // namespace

EFI_STATUS Pool::allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  if (!buffer || !isAllocatableType(type)) return EFI_INVALID_PARAMETER;
  if (limit_ && (size > *limit_ || outstandingBytes_ > *limit_ - size)) return EFI_OUT_OF_RESOURCES;
  // new[] of bytes is aligned to at least 8, as UEFI pool memory must be.
  auto memory = std::make_unique_for_overwrite<std::byte[]>(std::max<std::size_t>(size, 1));
  std::memset(memory.get(), kFreshFill, std::max<std::size_t>(size, 1));
  void* address = memory.get();
  blocks_.emplace(address, Block{std::move(memory), PoolAllocation{address, size, type}, nextSequence_++});
  outstandingBytes_ += size;
  *buffer = address;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::free(VOID* buffer) {
  const auto found = blocks_.find(buffer);
  if (found == blocks_.end()) return EFI_INVALID_PARAMETER;
  outstandingBytes_ -= found->second.info.size;
  blocks_.erase(found);
  return EFI_SUCCESS;
}

std::vector<PoolAllocation> Pool::outstanding() const {
  std::vector<const Block*> ordered;
  for (const auto& [address, block] : blocks_) ordered.push_back(&block);
  std::ranges::sort(ordered, {}, &Block::sequence);
  std::vector<PoolAllocation> result;
  for (const Block* block : ordered) result.push_back(block->info);
  return result;
}

}  // namespace host::fw
