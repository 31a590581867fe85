// Pool memory handed to image code, tracked so that tests can see leaks and
// so that FreePool can refuse what it never handed out, and a block that an
// image still running below the caller got (a child's is its parent's to free). Blocks live in an
// arena apart from the host's heap, each between a head and a tail guard;
// freed blocks are filled and wait, by size class, before their memory is
// used again. The guards are checked when a block is freed, the whole of a
// waiting block's slot when it is used again, and all of them when an image
// ends, so that writing past or before a block, writing to one after
// FreePool, or freeing one twice is named and the image stopped. Pool memory
// nobody owns holds one fill (kPoolFill), so a block that is used again is
// handed out as it was checked, with its guards already in place.
#ifndef HOST_FIRMWARE_POOL_H_
#define HOST_FIRMWARE_POOL_H_

#include "Firmware/PoolArena.h"
#include "Firmware/PoolFill.h"

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::fw {

struct PoolAllocation {
  void* address;
  UINTN size;
  EFI_MEMORY_TYPE type;
};

class Pool {
 public:
  // With a limit, an allocation that would take the outstanding bytes past it fails.
  // The blocks' memory comes from `pages`, or from plain mappings without.
  explicit Pool(std::optional<std::size_t> limit, std::optional<PageSource> pages = std::nullopt);

  EFI_STATUS allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    return allocateUsual(type, size, buffer) ? EFI_SUCCESS : allocateOtherwise(type, size, buffer);
  }
  EFI_STATUS free(VOID* buffer) { return freeUsual(buffer) ? EFI_SUCCESS : freeOtherwise(buffer); }

  // Every Print makes both calls, so their usual case is inline and calls
  // nothing: a usual size whose class has enough freed blocks waiting, the
  // oldest of them untouched; a block freed with its guards intact. False,
  // with nothing done, for any other call.
  bool allocateUsual(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    if (!buffer || size > kUsualLargest || size > limit_ - outstandingBytes_ || room_ == 0 || !isAllocatableType(type))
        [[unlikely]] {
      return false;
    }
    const std::size_t sizeClass = PoolArena::tabledClassFor(kHeadGuard + size + kLeastTailGuard);
    Waiting& waiting = waiting_[sizeClass];
    if (waiting.count <= waiting.reuseAbove) [[unlikely]]
      return false;
    // One written after it was freed is left to allocateOtherwise, which finds it again and says so.
    std::byte* start = waiting.at(0).start;
    if (!isFilledAligned(start, waiting.slotSize)) [[unlikely]]
      return false;
    waiting.oldest = (waiting.oldest + 1) & (waiting.capacity - 1);
    --waiting.count;
    place(PoolArena::Slot{start, waiting.slotSize}, size, type, sizeClass, buffer);
    return true;
  }
  bool freeUsual(VOID* buffer) {
    const std::size_t found = find(buffer);
    const Block& block = slots_[found];
    // The next slot along holds nothing to move up once this one is empty, as
    // it mostly is, the table being all but empty.
    if (!buffer || !block.address || block.instance != runningInstance_ || !PoolArena::isShared(block.slotSize) ||
        slots_[(found + 1) & mask_].address) [[unlikely]] {
      return false;
    }
    Waiting& waiting = waiting_[block.sizeClass];
    auto* data = static_cast<std::byte*>(buffer);
    std::byte* start = data - kHeadGuard;
    if (waiting.count == waiting.capacity || waiting.count >= waiting.releaseAt ||
        !isFilledAround(start, data + block.size, start + block.slotSize)) [[unlikely]] {
      return false;
    }
    // Intact guards hold the fill already, so only the block's own bytes
    // are filled, in whole steps: the few after its end are guard.
    fillAligned(data, (block.size + kPoolFillStep - 1) / kPoolFillStep * kPoolFillStep);
    waiting.at(waiting.count) = Freed{start, block.size};
    ++waiting.count;
    outstandingBytes_ -= block.size;
    slots_[found].address = nullptr;
    ++room_;
    return true;
  }

  std::vector<PoolAllocation> outstanding() const;  // in allocation order
  std::size_t outstandingBytes() const { return outstandingBytes_; }

  // The image that allocates from now on, until it ends: each block is
  // told by the image it was allocated for.
  void imageStarted(std::string_view image);
  void imageEnded();

  // Checks every guard once an image at `depth` (1 for one started from the
  // prompt) has ended: what it, or an image it started, did wrong, each
  // problem said once, as "wrote past the pool block it got at 0x... (16 bytes)".
  std::optional<std::string> audit(unsigned depth, std::string_view image);

 private:
  // Held as a few words, so that a block moves around the table cheaply. Its
  // slot starts kHeadGuard bytes before it.
  struct Block {
    void* address;  // null: the table's slot is empty
    UINTN size;
    std::size_t slotSize;
    std::uint64_t sequence;
    EFI_MEMORY_TYPE type;
    std::uint32_t owner;     // in owners_: the image running when it was allocated
    std::uint32_t instance;  // that image's run, 0 for the host's own
    std::uint8_t sizeClass;  // of a shared slot, where it waits once freed
    bool reported;
  };
  struct Freed {
    std::byte* start;  // of its slot
    UINTN size;
    bool reported = false;
  };
  // The freed blocks of one size class, all in slots of one size, oldest
  // first, in a ring that grows by doubling; how many of them make
  // kFreedBytesKept, and twice as many, counted once for the slot size.
  struct Waiting {
    std::vector<Freed> ring;   // a power of two of them, or none
    std::size_t capacity = 0;  // ring.size(), kept to save the division
    std::size_t oldest = 0;
    std::size_t count = 0;
    std::size_t slotSize = 0;           // none before the first is freed
    std::size_t reuseAbove = SIZE_MAX;  // the oldest is used again once more wait
    std::size_t releaseAt = 0;          // more wait: the oldest goes back to the arena
    Freed& at(std::size_t index) { return ring[(oldest + index) & (capacity - 1)]; }
  };
  enum class Misuse { Overrun, Underrun, UseAfterFree, DoubleFree, FreedAnothers };
  struct Problem {
    Misuse misuse;
    unsigned depth;  // of the image running when it was found
    void* address;
    UINTN size;
    std::string owner;  // of the block, when it was still live
  };

  static constexpr std::size_t kFirstSlots = 64;
  // The head guard before each block; the tail guard is the rest of its slot, at least as long.
  static constexpr std::size_t kHeadGuard = 16;
  static constexpr std::size_t kLeastTailGuard = 16;
  static_assert(kHeadGuard % kPoolFillStep == 0, "blocks start where the fill is checked a whole step at a time");
  // The largest block whose class is found in the arena's table.
  static constexpr std::size_t kUsualLargest = PoolArena::kTabled - kHeadGuard - kLeastTailGuard;
  // Freed blocks of a size class wait until this many bytes of them wait, so
  // that a block's memory is not used again at once; the oldest is checked
  // and used again when a block of that class is asked for. A class that is
  // freed and not asked for lets its oldest go at twice as many.
  static constexpr std::size_t kFreedBytesKept = 64u << 10;

  // The memory types below EfiMaxMemoryType that a pool block may have, one bit each.
  static constexpr std::uint32_t kAllocatableTypes = [] {
    std::uint32_t bits = 0;
    for (std::uint32_t value = 0; value < EfiMaxMemoryType; ++value) {
      const auto type = static_cast<EFI_MEMORY_TYPE>(value);
      if (type != EfiConventionalMemory && type != EfiPersistentMemory && type != EfiUnacceptedMemoryType) {
        bits |= 1U << value;
      }
    }
    return bits;
  }();
  static_assert(EfiMaxMemoryType <= 32);
  static constexpr bool isAllocatableType(EFI_MEMORY_TYPE type) {
    const auto value = static_cast<std::uint32_t>(type);
    if (value >= 0x70000000U) return true;  // OEM and OS ranges
    return value < 32 && ((kAllocatableTypes >> value) & 1) != 0;
  }

  // Blocks come and go with every Print, so they sit in an open-addressed
  // table (linear probing, at most half full): a lookup is a hash and a probe
  // or two, and no node is allocated per block.
  std::size_t home(const void* address) const {
    // Fibonacci hashing: block addresses differ mostly in their middle bits.
    constexpr std::uintptr_t kGolden =
        sizeof(std::uintptr_t) == 8 ? std::uintptr_t(0x9E3779B97F4A7C15ULL) : 0x9E3779B9U;
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(address) * kGolden) >> shift_);
  }
  // Its slot, or the empty slot where it would go.
  std::size_t find(const void* address) const {
    std::size_t slot = home(address);
    while (slots_[slot].address && slots_[slot].address != address) slot = (slot + 1) & mask_;
    return slot;
  }
  void erase(std::size_t slot) {
    // Mostly the table is all but empty, and the next slot along holds nothing to move up.
    if (slots_[(slot + 1) & mask_].address) [[unlikely]]
      return eraseInRun(slot);
    slots_[slot].address = nullptr;
    ++room_;
  }
  void eraseInRun(std::size_t slot);
  void grow();

  // Any call but the usual: a large block, a class with too few waiting, a
  // full table, broken guards, a buffer that is no block; each checked afresh.
  EFI_STATUS allocateOtherwise(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
  EFI_STATUS freeOtherwise(VOID* buffer);
  EFI_STATUS place(const PoolArena::Slot& slot, UINTN size, EFI_MEMORY_TYPE type, std::size_t sizeClass,
                   VOID** buffer) {
    std::byte* data = slot.start + kHeadGuard;
    slots_[find(data)] = Block{data, size,          slot.size,        nextSequence_,
                               type, runningOwner_, runningInstance_, static_cast<std::uint8_t>(sizeClass),
                               false};
    --room_;
    ++nextSequence_;
    outstandingBytes_ += size;
    *buffer = data;
    return EFI_SUCCESS;
  }
  std::optional<Misuse> brokenGuard(const Block& block) const;
  void noteBrokenGuard(const Block& block, Misuse misuse);
  EFI_STATUS refuseFree(VOID* buffer);
  // Whether the block is one an image that is still running below the running one got.
  bool heldBelow(const Block& block) const;
  void note(Misuse misuse, void* address, UINTN size, std::string owner, unsigned depth);
  void quarantine(const Block& block, bool guardsIntact);
  bool makeRoom(Waiting& waiting);
  // The oldest waiting slot of a class, checked and filled again where it was written.
  PoolArena::Slot reuse(Waiting& waiting) {
    Freed& oldest = waiting.at(0);
    waiting.oldest = (waiting.oldest + 1) & (waiting.capacity - 1);
    --waiting.count;
    if (!isFilledAligned(oldest.start, waiting.slotSize)) [[unlikely]]
      noteWriteAfterFree(oldest, waiting.slotSize);
    return PoolArena::Slot{oldest.start, waiting.slotSize};
  }
  void noteWriteAfterFree(Freed& freed, std::size_t slotSize);
  bool wasFreed(const void* address, UINTN* size) const;

  std::size_t limit_;  // of outstanding bytes: never so high that a block and its guards overflow
  std::size_t outstandingBytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  PoolArena arena_;
  std::vector<Block> slots_;  // a power of two of them
  std::size_t mask_;          // slots_.size() - 1
  std::size_t room_;          // blocks the table takes before it doubles, to stay at most half full
  unsigned shift_;            // takes a hash to a slot
  // An image's run: its name in owners_, and its own number, for the blocks that are its alone.
  struct Run {
    std::uint32_t owner;
    std::uint32_t instance;
  };
  std::vector<std::string> owners_;  // each image name once
  std::uint32_t runningOwner_ = 0;   // in owners_: the running image's, or the host's
  std::uint32_t runningInstance_ = 0;
  std::uint32_t lastInstance_ = 0;
  std::vector<Run> below_;  // the images that started the running one, the host's first
  std::array<Waiting, PoolArena::kSharedClasses> waiting_;
  std::vector<Problem> problems_;
};

}  // namespace host::fw

#endif
