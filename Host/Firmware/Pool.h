// Pool memory handed to image code, tracked so that tests can see leaks and
// so that FreePool can refuse what it never handed out. Blocks live in an
// arena apart from the host's heap, each between a head and a tail guard;
// freed blocks wait a while before their memory is used again. The guards,
// and the fill of waiting blocks, are checked when a block is freed and when
// an image ends, so that writing past or before a block, writing to one
// after FreePool, or freeing one twice is named and the image stopped.
#ifndef HOST_FIRMWARE_POOL_H_
#define HOST_FIRMWARE_POOL_H_

#include "Firmware/PoolArena.h"

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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
  explicit Pool(std::optional<std::size_t> limit) : limit_(limit) {}

  EFI_STATUS allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
  EFI_STATUS free(VOID* buffer);

  std::vector<PoolAllocation> outstanding() const;  // in allocation order
  std::size_t outstandingBytes() const { return outstandingBytes_; }

  // Checks every guard once an image at `depth` (1 for one started from the
  // prompt) has ended: what it, or an image it started, did wrong, each
  // problem said once, as "wrote past the pool block it got at 0x... (16 bytes)".
  std::optional<std::string> audit(unsigned depth, std::string_view image);

 private:
  struct Block {
    PoolAllocation info;
    PoolArena::Slot slot;
    std::uint64_t sequence;
    std::string owner;  // the image running when it was allocated
    bool reported = false;
  };
  struct Freed {
    PoolArena::Slot slot;
    void* address;
    UINTN size;
    bool reported = false;
  };
  enum class Misuse { Overrun, Underrun, UseAfterFree, DoubleFree };
  struct Problem {
    Misuse misuse;
    unsigned depth;  // of the image running when it was found
    void* address;
    UINTN size;
    std::string owner;  // of the block, when it was still live
  };

  std::optional<Misuse> brokenGuard(const Block& block) const;
  void note(Misuse misuse, void* address, UINTN size, std::string owner, unsigned depth);
  void quarantine(const Block& block);

  std::optional<std::size_t> limit_;
  std::size_t outstandingBytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  PoolArena arena_;
  std::map<const void*, Block> blocks_;
  std::deque<Freed> freed_;  // oldest first
  std::size_t freedBytes_ = 0;
  std::unordered_set<const void*> freedAddresses_;
  std::vector<Problem> problems_;
};

}  // namespace host::fw

#endif
