// Pool memory handed to image code, tracked so that tests can see leaks and
// so that FreePool can refuse what it never handed out. Blocks live in an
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
  explicit Pool(std::optional<std::size_t> limit);

  EFI_STATUS allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
  EFI_STATUS free(VOID* buffer);

  std::vector<PoolAllocation> outstanding() const;  // in allocation order
  std::size_t outstandingBytes() const { return outstandingBytes_; }

  // Checks every guard once an image at `depth` (1 for one started from the
  // prompt) has ended: what it, or an image it started, did wrong, each
  // problem said once, as "wrote past the pool block it got at 0x... (16 bytes)".
  std::optional<std::string> audit(unsigned depth, std::string_view image);

 private:
  // Held as a few words, so that a block moves around the table cheaply.
  struct Block {
    PoolAllocation info;  // a null address: the table's slot is empty
    PoolArena::Slot slot;
    std::uint64_t sequence;
    std::uint32_t owner;  // in owners_: the image running when it was allocated
    bool reported;
  };
  struct Freed {
    PoolArena::Slot slot;
    UINTN size;
    bool reported = false;
  };
  // The freed blocks of one size class, oldest first, in a ring that grows by doubling.
  struct Waiting {
    std::vector<Freed> ring;  // a power of two of them, or none
    std::size_t oldest = 0;
    std::size_t count = 0;
    std::size_t bytes = 0;
    Freed& at(std::size_t index) { return ring[(oldest + index) & (ring.size() - 1)]; }
  };
  enum class Misuse { Overrun, Underrun, UseAfterFree, DoubleFree };
  struct Problem {
    Misuse misuse;
    unsigned depth;  // of the image running when it was found
    void* address;
    UINTN size;
    std::string owner;  // of the block, when it was still live
  };

  static constexpr std::size_t kFirstSlots = 64;

  // Blocks come and go with every Print, so they sit in an open-addressed
  // table (linear probing, at most half full): a lookup is a hash and a probe
  // or two, and no node is allocated per block.
  std::size_t home(const void* address) const;
  std::size_t find(const void* address) const;  // its slot, or the empty slot where it would go
  void erase(std::size_t slot);
  void grow();
  std::uint32_t runningOwner();  // the running image's index in owners_

  std::optional<Misuse> brokenGuard(const Block& block) const;
  void note(Misuse misuse, void* address, UINTN size, std::string owner, unsigned depth);
  void quarantine(const Block& block, bool guardsIntact);
  // The oldest waiting slot of a class, checked and filled again where it was written.
  PoolArena::Slot reuse(Waiting& waiting);
  bool wasFreed(const void* address, UINTN* size) const;

  std::optional<std::size_t> limit_;
  std::size_t outstandingBytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  PoolArena arena_;
  std::vector<Block> slots_;  // a power of two of them
  unsigned shift_;            // takes a hash to a slot
  std::size_t count_ = 0;
  std::vector<std::string> owners_;  // each image name once
  std::uint32_t lastOwner_ = 0;      // the running image's, while innermostChanges() is still ownerAsOf_
  std::optional<std::uint64_t> ownerAsOf_;
  std::array<Waiting, PoolArena::kSharedClasses> waiting_;
  std::vector<Problem> problems_;
};

}  // namespace host::fw

#endif
