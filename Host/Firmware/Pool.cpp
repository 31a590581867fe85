#include "Firmware/Pool.h"

#include <algorithm>
#include <bit>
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

std::size_t Pool::home(const void* address) const {
  // Fibonacci hashing: block addresses differ mostly in their middle bits.
  const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) *
                              0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(slots_.size())));
}

std::size_t Pool::find(const void* address) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = home(address);
  while (slots_[slot].memory && slots_[slot].memory.get() != address) slot = (slot + 1) & mask;
  return slot;
}

void Pool::erase(std::size_t slot) {
  // Backward-shift deletion: later blocks of the same probe run move up, so no marker is left behind.
  const std::size_t mask = slots_.size() - 1;
  slots_[slot] = Block{};
  for (std::size_t next = (slot + 1) & mask; slots_[next].memory; next = (next + 1) & mask) {
    const std::size_t wanted = home(slots_[next].memory.get());
    // Stays when its home lies cyclically in (slot, next].
    if (((next - wanted) & mask) < ((next - slot) & mask)) continue;
    slots_[slot] = std::move(slots_[next]);
    slot = next;
  }
  --count_;
}

void Pool::grow() {
  std::vector<Block> old(slots_.size() * 2);
  old.swap(slots_);
  for (Block& block : old) {
    if (block.memory) {
      const std::size_t slot = find(block.memory.get());
      slots_[slot] = std::move(block);
    }
  }
}

EFI_STATUS Pool::allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  if (!buffer || !isAllocatableType(type)) return EFI_INVALID_PARAMETER;
  if (limit_ && (size > *limit_ || outstandingBytes_ > *limit_ - size)) return EFI_OUT_OF_RESOURCES;
  const std::size_t bytes = std::max<std::size_t>(size, 1);
  // malloc's memory is aligned to at least 8, as UEFI pool memory must be.
  std::unique_ptr<std::byte, FreeMemory> memory(static_cast<std::byte*>(std::malloc(bytes)));
  if (!memory) return EFI_OUT_OF_RESOURCES;
  std::memset(memory.get(), kFreshFill, bytes);
  if (2 * (count_ + 1) > slots_.size()) grow();
  void* address = memory.get();
  slots_[find(address)] = Block{std::move(memory), PoolAllocation{address, size, type}, nextSequence_++};
  ++count_;
  outstandingBytes_ += size;
  *buffer = address;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::free(VOID* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  const std::size_t slot = find(buffer);
  if (!slots_[slot].memory) return EFI_INVALID_PARAMETER;
  outstandingBytes_ -= slots_[slot].info.size;
  erase(slot);
  return EFI_SUCCESS;
}

std::vector<PoolAllocation> Pool::outstanding() const {
  std::vector<const Block*> ordered;
  for (const Block& block : slots_) {
    if (block.memory) ordered.push_back(&block);
  }
  std::ranges::sort(ordered, {}, &Block::sequence);
  std::vector<PoolAllocation> result;
  for (const Block* block : ordered) result.push_back(block->info);
  return result;
}

}  // namespace host::fw
