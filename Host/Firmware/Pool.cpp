#include "Firmware/Pool.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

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

Pool::Pool(std::optional<std::size_t> limit)
    : limit_(limit), slots_(kFirstSlots), shift_(std::numeric_limits<std::uintptr_t>::digits - std::countr_zero(kFirstSlots)) {
  spares_.reserve(kSpares);  // so that FreePool never allocates
}

Pool::~Pool() {
  for (const Block& block : slots_) std::free(block.memory);
  for (const Spare& spare : spares_) std::free(spare.memory);
}

std::size_t Pool::home(const void* address) const {
  // Fibonacci hashing: block addresses differ mostly in their middle bits.
  constexpr std::uintptr_t kGolden = sizeof(std::uintptr_t) == 8 ? std::uintptr_t(0x9E3779B97F4A7C15ULL) : 0x9E3779B9U;
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(address) * kGolden) >> shift_);
}

std::size_t Pool::find(const void* address) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = home(address);
  while (slots_[slot].memory && slots_[slot].memory != address) slot = (slot + 1) & mask;
  return slot;
}

void Pool::erase(std::size_t slot) {
  // Backward-shift deletion: later blocks of the same probe run move up, so no marker is left behind.
  const std::size_t mask = slots_.size() - 1;
  slots_[slot].memory = nullptr;
  for (std::size_t next = (slot + 1) & mask; slots_[next].memory; next = (next + 1) & mask) {
    const std::size_t wanted = home(slots_[next].memory);
    // Stays when its home lies cyclically in (slot, next].
    if (((next - wanted) & mask) < ((next - slot) & mask)) continue;
    slots_[slot] = slots_[next];
    slots_[next].memory = nullptr;
    slot = next;
  }
  --count_;
}

void Pool::grow() {
  std::vector<Block> old(slots_.size() * 2);
  old.swap(slots_);
  --shift_;
  for (const Block& block : old) {
    if (block.memory) slots_[find(block.memory)] = block;
  }
}

std::byte* Pool::take(std::size_t bytes) {
  for (Spare& spare : spares_) {
    if (spare.bytes != bytes) continue;
    std::byte* memory = spare.memory;
    spare = spares_.back();
    spares_.pop_back();
    return memory;
  }
  // malloc's memory is aligned to at least 8, as UEFI pool memory must be.
  return static_cast<std::byte*>(std::malloc(bytes));
}

EFI_STATUS Pool::allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  if (!buffer || !isAllocatableType(type)) return EFI_INVALID_PARAMETER;
  if (limit_ && (size > *limit_ || outstandingBytes_ > *limit_ - size)) return EFI_OUT_OF_RESOURCES;
  const std::size_t bytes = std::max<std::size_t>(size, 1);
  std::byte* memory = take(bytes);
  if (!memory) return EFI_OUT_OF_RESOURCES;
  std::memset(memory, kFreshFill, bytes);
  if (2 * (count_ + 1) > slots_.size()) grow();
  slots_[find(memory)] = Block{memory, size, type, nextSequence_++};
  ++count_;
  outstandingBytes_ += size;
  *buffer = memory;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::free(VOID* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  const std::size_t slot = find(buffer);
  std::byte* memory = slots_[slot].memory;
  if (!memory) return EFI_INVALID_PARAMETER;
  const std::size_t size = slots_[slot].size;
  outstandingBytes_ -= size;
  erase(slot);
  if (spares_.size() < kSpares) {
    spares_.push_back(Spare{memory, std::max<std::size_t>(size, 1)});
  } else {
    std::free(memory);
  }
  return EFI_SUCCESS;
}

std::vector<PoolAllocation> Pool::outstanding() const {
  std::vector<const Block*> ordered;
  for (const Block& block : slots_) {
    if (block.memory) ordered.push_back(&block);
  }
  std::ranges::sort(ordered, {}, &Block::sequence);
  std::vector<PoolAllocation> result;
  for (const Block* block : ordered) result.push_back(PoolAllocation{block->memory, block->size, block->type});
  return result;
}

}  // namespace host::fw
