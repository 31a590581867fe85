#include "Firmware/Pool.h"

#include "Isolation/Containment.h"
#include "Support/Describe.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace host::fw {
namespace {

// Fresh pool memory is not zero on real firmware: a fixed fill makes an image
// that reads it before writing misbehave the same way every run.
constexpr std::byte kFreshFill{0xAF};
constexpr std::byte kGuardFill{0xA5};
constexpr std::byte kFreedFill{0xDF};
// The head guard before each block; the tail guard is the rest of its slot, at least as long.
constexpr std::size_t kHeadGuard = 16;
constexpr std::size_t kLeastTailGuard = 16;
// Freed blocks wait this long, counted in bytes, before their memory is used again.
constexpr std::size_t kFreedBytesKept = 256u << 10;

constexpr bool isAllocatableType(EFI_MEMORY_TYPE type) {
  const auto value = static_cast<std::uint32_t>(type);
  if (value >= 0x70000000U) return true;  // OEM and OS ranges
  return value < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory &&
         type != EfiUnacceptedMemoryType;
}

// Every FreePool checks a block's guards and the fill of the block it lets go
// of, so this is the pool's inner loop: 64 bytes a step, the last few
// compared together with bytes already seen, no branch but the loop's.
// Every processor this host runs on has SSE2, whatever baseline it is built for.
__attribute__((target("sse2"))) bool filledWith(const std::byte* start, std::size_t size, std::byte fill) {
  if (size < 16) return std::all_of(start, start + size, [fill](std::byte b) { return b == fill; });
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(fill));
  const auto* chunk = reinterpret_cast<const __m128i*>(start);
  const auto* const whole = chunk + size / 16;
  __m128i all = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start + size - 16)), pattern);
  for (; whole - chunk >= 4; chunk += 4) {
    const __m128i first = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(chunk), pattern),
                                        _mm_cmpeq_epi8(_mm_loadu_si128(chunk + 1), pattern));
    const __m128i second = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(chunk + 2), pattern),
                                         _mm_cmpeq_epi8(_mm_loadu_si128(chunk + 3), pattern));
    all = _mm_and_si128(all, _mm_and_si128(first, second));
  }
  for (; chunk != whole; ++chunk) all = _mm_and_si128(all, _mm_cmpeq_epi8(_mm_loadu_si128(chunk), pattern));
  return _mm_movemask_epi8(all) == 0xFFFF;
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
  std::optional<PoolArena::Slot> slot;
  try {
    slot = arena_.take(kHeadGuard + size + kLeastTailGuard);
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
  std::memset(slot->start, static_cast<int>(kGuardFill), kHeadGuard);
  std::memset(data, static_cast<int>(kFreshFill), size);
  std::memset(data + size, static_cast<int>(kGuardFill), slot->size - kHeadGuard - size);
  outstandingBytes_ += size;
  *buffer = data;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::free(VOID* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  const std::size_t found = find(buffer);
  if (!slots_[found].info.address) {
    // Only a refused call looks among the freed blocks.
    if (const auto freed = std::ranges::find(freed_, buffer, &Freed::address); freed != freed_.end()) {
      note(Misuse::DoubleFree, buffer, freed->size, {}, isolation::runningDepth());
    }
    return EFI_INVALID_PARAMETER;
  }
  const Block block = slots_[found];
  if (const auto broken = brokenGuard(block); broken && !block.reported) {
    note(*broken, block.info.address, block.info.size, owners_[block.owner], isolation::runningDepth());
  }
  outstandingBytes_ -= block.info.size;
  erase(found);
  quarantine(block);
  return EFI_SUCCESS;
}

std::optional<Pool::Misuse> Pool::brokenGuard(const Block& block) const {
  const std::byte* data = static_cast<const std::byte*>(block.info.address);
  if (!filledWith(block.slot.start, kHeadGuard, kGuardFill)) return Misuse::Underrun;
  const std::size_t tail = block.slot.size - kHeadGuard - block.info.size;
  if (!filledWith(data + block.info.size, tail, kGuardFill)) return Misuse::Overrun;
  return std::nullopt;
}

void Pool::note(Misuse misuse, void* address, UINTN size, std::string owner, unsigned depth) {
  try {
    problems_.push_back(Problem{misuse, depth, address, size, std::move(owner)});
  } catch (const std::bad_alloc&) {
    // Out of memory while naming a misuse: the image's end reports what it can.
  }
}

void Pool::quarantine(const Block& block) {
  if (!PoolArena::isShared(block.slot)) {
    // A mapping of its own is unmapped at once: a later touch faults where it happens.
    arena_.give(block.slot);
    return;
  }
  std::memset(block.slot.start, static_cast<int>(kFreedFill), block.slot.size);
  try {
    freed_.push_back(Freed{block.slot, block.info.address, block.info.size});
  } catch (const std::bad_alloc&) {
    arena_.give(block.slot);
    return;
  }
  freedBytes_ += block.slot.size;
  while (freedBytes_ > kFreedBytesKept) {
    const Freed oldest = freed_.front();
    freed_.pop_front();
    freedBytes_ -= oldest.slot.size;
    if (!oldest.reported && !filledWith(oldest.slot.start, oldest.slot.size, kFreedFill)) {
      note(Misuse::UseAfterFree, oldest.address, oldest.size, {}, isolation::runningDepth());
    }
    arena_.give(oldest.slot);
  }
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
  for (Freed& freed : freed_) {
    if (!freed.reported && !filledWith(freed.slot.start, freed.slot.size, kFreedFill)) {
      note(Misuse::UseAfterFree, freed.address, freed.size, {}, depth);
      freed.reported = true;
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
