#include "Firmware/Pool.h"

#include "Firmware/PoolFill.h"

#include "Isolation/Containment.h"
#include "Support/Describe.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace host::fw {
namespace {

// The head guard before each block; the tail guard is the rest of its slot, at least as long.
constexpr std::size_t kHeadGuard = 16;
constexpr std::size_t kLeastTailGuard = 16;
static_assert(kHeadGuard % kPoolFillStep == 0, "blocks start where the fill is checked a whole step at a time");
// Freed blocks of a size class wait until this many bytes of them wait, so
// that a block's memory is not used again at once; the oldest is checked
// and used again when a block of that class is asked for. A class that is
// freed and not asked for lets its oldest go at twice as many.
constexpr std::size_t kFreedBytesKept = 64u << 10;

constexpr std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

constexpr bool isAllocatableType(EFI_MEMORY_TYPE type) {
  const auto value = static_cast<std::uint32_t>(type);
  if (value >= 0x70000000U) return true;  // OEM and OS ranges
  return value < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory &&
         type != EfiUnacceptedMemoryType;
}

std::byte* dataOf(const PoolArena::Slot& slot) { return slot.start + kHeadGuard; }

}  // namespace

Pool::Pool(std::optional<std::size_t> limit)
    : limit_(limit),
      slots_(kFirstSlots),
      shift_(std::numeric_limits<std::uintptr_t>::digits - std::countr_zero(kFirstSlots)),
      owners_{std::string()} {}

std::size_t Pool::home(const void* address) const {
  // Fibonacci hashing: block addresses differ mostly in their middle bits.
  constexpr std::uintptr_t kGolden = sizeof(std::uintptr_t) == 8 ? std::uintptr_t(0x9E3779B97F4A7C15ULL) : 0x9E3779B9U;
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(address) * kGolden) >> shift_);
}

std::size_t Pool::find(const void* address) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = home(address);
  while (slots_[slot].info.address && slots_[slot].info.address != address) slot = (slot + 1) & mask;
  return slot;
}

void Pool::erase(std::size_t slot) {
  // Backward-shift deletion: later blocks of the same probe run move up, so no marker is left behind.
  const std::size_t mask = slots_.size() - 1;
  slots_[slot].info.address = nullptr;
  for (std::size_t next = (slot + 1) & mask; slots_[next].info.address; next = (next + 1) & mask) {
    const std::size_t wanted = home(slots_[next].info.address);
    // Stays when its home lies cyclically in (slot, next].
    if (((next - wanted) & mask) < ((next - slot) & mask)) continue;
    slots_[slot] = slots_[next];
    slots_[next].info.address = nullptr;
    slot = next;
  }
  --count_;
}

void Pool::grow() {
  std::vector<Block> old(slots_.size() * 2);
  old.swap(slots_);
  --shift_;
  for (const Block& block : old) {
    if (block.info.address) slots_[find(block.info.address)] = block;
  }
}

std::uint32_t Pool::runningOwner() {
  const std::uint64_t asOf = isolation::innermostChanges();
  if (ownerAsOf_ != asOf) {
    const std::string_view image = isolation::runningImageName();
    const auto known = std::ranges::find(owners_, image);
    lastOwner_ = static_cast<std::uint32_t>(known - owners_.begin());
    if (known == owners_.end()) owners_.emplace_back(image);
    ownerAsOf_ = asOf;
  }
  return lastOwner_;
}

EFI_STATUS Pool::allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  if (!buffer || !isAllocatableType(type)) return EFI_INVALID_PARAMETER;
  if (limit_ && (size > *limit_ || outstandingBytes_ > *limit_ - size)) return EFI_OUT_OF_RESOURCES;
  if (size > SIZE_MAX - kHeadGuard - kLeastTailGuard) return EFI_OUT_OF_RESOURCES;
  // No exception may cross back into image code: memory the host cannot
  // find, for the block or for its records, is a status.
  const std::size_t bytes = kHeadGuard + size + kLeastTailGuard;
  std::optional<PoolArena::Slot> slot;
  try {
    const auto sizeClass = PoolArena::sharedClassFor(bytes);
    if (sizeClass && waiting_[*sizeClass].bytes > kFreedBytesKept) {
      slot = reuse(waiting_[*sizeClass]);
    } else {
      slot = arena_.take(bytes);
    }
  } catch (const std::bad_alloc&) {
  }
  if (!slot) return EFI_OUT_OF_RESOURCES;
  std::byte* data = dataOf(*slot);
  try {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::uint32_t owner = runningOwner();
    slots_[find(data)] = Block{PoolAllocation{data, size, type}, *slot, nextSequence_, owner, false};
  } catch (const std::bad_alloc&) {
    arena_.give(*slot);
    return EFI_OUT_OF_RESOURCES;
  }
  ++count_;
  ++nextSequence_;
  outstandingBytes_ += size;
  *buffer = data;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::free(VOID* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  const std::size_t found = find(buffer);
  if (!slots_[found].info.address) {
    // Only a refused call looks among the freed blocks.
    if (UINTN size = 0; wasFreed(buffer, &size)) note(Misuse::DoubleFree, buffer, size, {}, isolation::runningDepth());
    return EFI_INVALID_PARAMETER;
  }
  const Block block = slots_[found];
  const auto broken = brokenGuard(block);
  if (broken && !block.reported) {
    note(*broken, block.info.address, block.info.size, owners_[block.owner], isolation::runningDepth());
  }
  outstandingBytes_ -= block.info.size;
  erase(found);
  quarantine(block, !broken);
  return EFI_SUCCESS;
}

std::optional<Pool::Misuse> Pool::brokenGuard(const Block& block) const {
  const std::byte* data = static_cast<const std::byte*>(block.info.address);
  if (!isFilledAligned(block.slot.start, kHeadGuard)) return Misuse::Underrun;
  if (!isFilledToAligned(data + block.info.size, block.slot.start + block.slot.size)) return Misuse::Overrun;
  return std::nullopt;
}

void Pool::note(Misuse misuse, void* address, UINTN size, std::string owner, unsigned depth) {
  try {
    problems_.push_back(Problem{misuse, depth, address, size, std::move(owner)});
  } catch (const std::bad_alloc&) {
    // Out of memory while naming a misuse: the image's end reports what it can.
  }
}

void Pool::quarantine(const Block& block, bool guardsIntact) {
  if (!PoolArena::isShared(block.slot)) {
    // A mapping of its own is unmapped at once: a later touch faults where it happens.
    arena_.give(block.slot);
    return;
  }
  // Intact guards hold the fill already, so only the block's own bytes are
  // filled, in whole steps: the few after its end are guard.
  if (guardsIntact) {
    fillAligned(static_cast<std::byte*>(block.info.address), roundUp(block.info.size, kPoolFillStep));
  } else {
    fillAligned(block.slot.start, block.slot.size);
  }
  Waiting& waiting = waiting_[PoolArena::sizeClassOf(block.slot)];
  if (waiting.count == waiting.ring.size()) {
    try {
      std::vector<Freed> larger(std::max<std::size_t>(8, 2 * waiting.ring.size()));
      for (std::size_t i = 0; i < waiting.count; ++i) larger[i] = waiting.at(i);
      waiting.ring.swap(larger);
      waiting.oldest = 0;
    } catch (const std::bad_alloc&) {
      arena_.give(block.slot);
      return;
    }
  }
  ++waiting.count;
  waiting.at(waiting.count - 1) = Freed{block.slot, block.info.size};
  waiting.bytes += block.slot.size;
  if (waiting.bytes > 2 * kFreedBytesKept) arena_.give(reuse(waiting));
}

PoolArena::Slot Pool::reuse(Waiting& waiting) {
  const Freed oldest = waiting.at(0);
  waiting.oldest = (waiting.oldest + 1) & (waiting.ring.size() - 1);
  --waiting.count;
  waiting.bytes -= oldest.slot.size;
  if (!isFilledAligned(oldest.slot.start, oldest.slot.size)) {
    if (!oldest.reported) {
      note(Misuse::UseAfterFree, dataOf(oldest.slot), oldest.size, {}, isolation::runningDepth());
    }
    fillAligned(oldest.slot.start, oldest.slot.size);
  }
  return oldest.slot;
}

bool Pool::wasFreed(const void* address, UINTN* size) const {
  for (const Waiting& waiting : waiting_) {
    for (std::size_t i = 0; i < waiting.count; ++i) {
      const Freed& freed = waiting.ring[(waiting.oldest + i) & (waiting.ring.size() - 1)];
      if (dataOf(freed.slot) == address) return *size = freed.size, true;
    }
  }
  return false;
}

std::optional<std::string> Pool::audit(unsigned depth, std::string_view image) {
  // Named in the order of their addresses, whatever order the table holds them in.
  std::vector<Block*> broken;
  for (Block& block : slots_) {
    if (block.info.address && !block.reported && brokenGuard(block)) broken.push_back(&block);
  }
  std::ranges::sort(broken, {}, [](const Block* block) { return block->info.address; });
  for (Block* block : broken) {
    note(*brokenGuard(*block), block->info.address, block->info.size, owners_[block->owner], depth);
    block->reported = true;
  }
  for (Waiting& waiting : waiting_) {
    for (std::size_t i = 0; i < waiting.count; ++i) {
      Freed& freed = waiting.at(i);
      if (!freed.reported && !isFilledAligned(freed.slot.start, freed.slot.size)) {
        note(Misuse::UseAfterFree, dataOf(freed.slot), freed.size, {}, depth);
        freed.reported = true;
      }
    }
  }
  // What was found while this image or one it started ran; problems found
  // under the image that started it wait for that image's end.
  std::optional<std::string> said;
  std::erase_if(problems_, [&](const Problem& problem) {
    if (problem.depth < depth) return false;
    const std::string owner = problem.owner == image ? "it" : problem.owner.empty() ? "the host" : problem.owner;
    const std::string block = pointer(problem.address) + " (" + std::to_string(problem.size) + " bytes)";
    std::string text;
    switch (problem.misuse) {
      case Misuse::Overrun: text = "wrote past the pool block " + owner + " got at " + block; break;
      case Misuse::Underrun: text = "wrote before the pool block " + owner + " got at " + block; break;
      case Misuse::UseAfterFree: text = "wrote to the pool block at " + block + " after it was freed"; break;
      case Misuse::DoubleFree: text = "freed the pool block at " + block + " twice"; break;
    }
    said = said ? *said + "; " + text : text;
    return true;
  });
  return said;
}

std::vector<PoolAllocation> Pool::outstanding() const {
  std::vector<const Block*> ordered;
  for (const Block& block : slots_) {
    if (block.info.address) ordered.push_back(&block);
  }
  std::ranges::sort(ordered, {}, &Block::sequence);
  std::vector<PoolAllocation> result;
  for (const Block* block : ordered) result.push_back(block->info);
  return result;
}

}  // namespace host::fw
