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

constexpr std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }
std::byte* slotOf(void* data, std::size_t headGuard) { return static_cast<std::byte*>(data) - headGuard; }

}  // namespace

Pool::Pool(std::optional<std::size_t> limit, std::optional<PageSource> pages)
    : limit_(std::min(limit.value_or(SIZE_MAX), SIZE_MAX - kHeadGuard - kLeastTailGuard)),
      arena_(pages),
      slots_(kFirstSlots),
      mask_(kFirstSlots - 1),
      room_(kFirstSlots / 2),
      shift_(std::numeric_limits<std::uintptr_t>::digits - std::countr_zero(kFirstSlots)),
      owners_{std::string()} {}

void Pool::eraseInRun(std::size_t slot) {
  // Backward-shift deletion: later blocks of the same probe run move up, so no marker is left behind.
  slots_[slot].address = nullptr;
  for (std::size_t next = (slot + 1) & mask_; slots_[next].address; next = (next + 1) & mask_) {
    const std::size_t wanted = home(slots_[next].address);
    // Stays when its home lies cyclically in (slot, next].
    if (((next - wanted) & mask_) < ((next - slot) & mask_)) continue;
    slots_[slot] = slots_[next];
    slots_[next].address = nullptr;
    slot = next;
  }
  ++room_;
}

void Pool::grow() {
  std::vector<Block> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  room_ += old.size() / 2;
  --shift_;
  for (const Block& block : old) {
    if (block.address) slots_[find(block.address)] = block;
  }
}

void Pool::imageStarted(std::string_view image) {
  below_.push_back(Run{runningOwner_, runningInstance_});
  const auto known = std::ranges::find(owners_, image);
  runningOwner_ = static_cast<std::uint32_t>(known - owners_.begin());
  runningInstance_ = ++lastInstance_;
  if (known == owners_.end()) owners_.emplace_back(image);
}

void Pool::imageEnded() {
  runningOwner_ = below_.back().owner;
  runningInstance_ = below_.back().instance;
  below_.pop_back();
}

bool Pool::heldBelow(const Block& block) const {
  // The host's own blocks, and those of images that have ended (a child's exit data), are anyone's to free.
  return block.instance != 0 &&
         std::ranges::any_of(below_, [&](const Run& run) { return run.instance == block.instance; });
}

void Pool::quarantine(const Block& block, bool guardsIntact) {
  const PoolArena::Slot slot{slotOf(block.address, kHeadGuard), block.slotSize};
  if (!PoolArena::isShared(slot.size)) {
    // A mapping of its own is unmapped at once: a later touch faults where it happens.
    arena_.give(slot);
    return;
  }
  // Intact guards hold the fill already, so only the block's own bytes are
  // filled, in whole steps: the few after its end are guard.
  if (guardsIntact) {
    fillAligned(static_cast<std::byte*>(block.address), roundUp(block.size, kPoolFillStep));
  } else {
    fillAligned(slot.start, slot.size);
  }
  Waiting& waiting = waiting_[block.sizeClass];
  if (waiting.count == waiting.capacity && !makeRoom(waiting)) {
    arena_.give(slot);
    return;
  }
  if (waiting.slotSize == 0) {
    waiting.slotSize = slot.size;
    waiting.reuseAbove = kFreedBytesKept / slot.size;
    waiting.releaseAt = 2 * kFreedBytesKept / slot.size;
  }
  waiting.at(waiting.count) = Freed{slot.start, block.size};
  ++waiting.count;
  if (waiting.count > waiting.releaseAt) arena_.give(reuse(waiting));
}

EFI_STATUS Pool::allocateOtherwise(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  if (!buffer || !isAllocatableType(type)) return EFI_INVALID_PARAMETER;
  if (size > limit_ - outstandingBytes_) return EFI_OUT_OF_RESOURCES;
  const std::size_t bytes = kHeadGuard + size + kLeastTailGuard;
  // No exception may cross back into image code: memory the host cannot
  // find, for the block or for its records, is a status.
  std::optional<PoolArena::Slot> slot;
  // A slot that is not shared has no class and never waits.
  const auto shared = PoolArena::sharedClassFor(bytes);
  const std::size_t sizeClass = shared.value_or(0);
  try {
    if (shared && waiting_[sizeClass].count > waiting_[sizeClass].reuseAbove) {
      slot = reuse(waiting_[sizeClass]);
    } else {
      slot = arena_.take(bytes);
    }
    if (slot && room_ == 0) grow();
  } catch (const std::bad_alloc&) {
    if (slot) arena_.give(*slot);
    return EFI_OUT_OF_RESOURCES;
  }
  if (!slot) return EFI_OUT_OF_RESOURCES;
  return place(*slot, size, type, sizeClass, buffer);
}

EFI_STATUS Pool::freeOtherwise(VOID* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  const std::size_t found = find(buffer);
  if (!slots_[found].address) return refuseFree(buffer);
  const Block block = slots_[found];
  if (heldBelow(block)) {
    note(Misuse::FreedAnothers, block.address, block.size, owners_[block.owner], isolation::runningDepth());
    return EFI_INVALID_PARAMETER;
  }
  const auto broken = brokenGuard(block);
  if (broken) noteBrokenGuard(block, *broken);
  outstandingBytes_ -= block.size;
  erase(found);
  quarantine(block, !broken);
  return EFI_SUCCESS;
}

EFI_STATUS Pool::refuseFree(VOID* buffer) {
  // Only a refused call looks among the freed blocks.
  if (UINTN size = 0; wasFreed(buffer, &size)) note(Misuse::DoubleFree, buffer, size, {}, isolation::runningDepth());
  return EFI_INVALID_PARAMETER;
}

std::optional<Pool::Misuse> Pool::brokenGuard(const Block& block) const {
  const std::byte* start = slotOf(block.address, kHeadGuard);
  const std::byte* end = start + block.slotSize;
  const std::byte* tail = static_cast<const std::byte*>(block.address) + block.size;
  if (isFilledAround(start, tail, end)) return std::nullopt;
  if (!isFilledAligned(start, kHeadGuard)) return Misuse::Underrun;
  if (!isFilledToAligned(tail, end)) return Misuse::Overrun;
  return std::nullopt;
}

void Pool::noteBrokenGuard(const Block& block, Misuse misuse) {
  if (!block.reported) note(misuse, block.address, block.size, owners_[block.owner], isolation::runningDepth());
}

void Pool::note(Misuse misuse, void* address, UINTN size, std::string owner, unsigned depth) {
  try {
    problems_.push_back(Problem{misuse, depth, address, size, std::move(owner)});
  } catch (const std::bad_alloc&) {
    // Out of memory while naming a misuse: the image's end reports what it can.
  }
}

bool Pool::makeRoom(Waiting& waiting) {
  try {
    std::vector<Freed> larger(std::max<std::size_t>(8, 2 * waiting.capacity));
    for (std::size_t i = 0; i < waiting.count; ++i) larger[i] = waiting.at(i);
    waiting.ring.swap(larger);
    waiting.capacity = waiting.ring.size();
    waiting.oldest = 0;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Pool::noteWriteAfterFree(Freed& freed, std::size_t slotSize) {
  if (!freed.reported) note(Misuse::UseAfterFree, freed.start + kHeadGuard, freed.size, {}, isolation::runningDepth());
  fillAligned(freed.start, slotSize);
}

bool Pool::wasFreed(const void* address, UINTN* size) const {
  for (const Waiting& waiting : waiting_) {
    for (std::size_t i = 0; i < waiting.count; ++i) {
      const Freed& freed = waiting.ring[(waiting.oldest + i) & (waiting.capacity - 1)];
      if (freed.start + kHeadGuard == address) return *size = freed.size, true;
    }
  }
  return false;
}

std::optional<std::string> Pool::audit(unsigned depth, std::string_view image) {
  // Named in the order of their addresses, whatever order the table holds them in.
  std::vector<Block*> broken;
  for (Block& block : slots_) {
    if (block.address && !block.reported && brokenGuard(block)) broken.push_back(&block);
  }
  std::ranges::sort(broken, {}, &Block::address);
  for (Block* block : broken) {
    note(*brokenGuard(*block), block->address, block->size, owners_[block->owner], depth);
    block->reported = true;
  }
  for (Waiting& waiting : waiting_) {
    for (std::size_t i = 0; i < waiting.count; ++i) {
      Freed& freed = waiting.at(i);
      if (!freed.reported && !isFilledAligned(freed.start, waiting.slotSize)) {
        note(Misuse::UseAfterFree, freed.start + kHeadGuard, freed.size, {}, depth);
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
      case Misuse::FreedAnothers:
        text = "freed the pool block at " + block + " of " + problem.owner + ", an image that started it";
        break;
    }
    said = said ? *said + "; " + text : text;
    return true;
  });
  return said;
}

std::vector<PoolAllocation> Pool::outstanding() const {
  std::vector<const Block*> ordered;
  for (const Block& block : slots_) {
    if (block.address) ordered.push_back(&block);
  }
  std::ranges::sort(ordered, {}, &Block::sequence);
  std::vector<PoolAllocation> result;
  for (const Block* block : ordered) result.push_back(PoolAllocation{block->address, block->size, block->type});
  return result;
}

}  // namespace host::fw
