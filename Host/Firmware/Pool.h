// Pool memory handed to image code, tracked so that tests can see leaks and
// so that FreePool can refuse what it never handed out.
#ifndef HOST_FIRMWARE_POOL_H_
#define HOST_FIRMWARE_POOL_H_

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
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
  explicit Pool(std::optional<std::size_t> limit) : limit_(limit), slots_(kFirstSlots) {}

  EFI_STATUS allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
  EFI_STATUS free(VOID* buffer);

  std::vector<PoolAllocation> outstanding() const;  // in allocation order
  std::size_t outstandingBytes() const { return outstandingBytes_; }

 private:
  struct FreeMemory {
    void operator()(std::byte* memory) const { std::free(memory); }
  };
  struct Block {
    std::unique_ptr<std::byte, FreeMemory> memory;  // null: the slot is empty
    PoolAllocation info;
    std::uint64_t sequence;
  };
  static constexpr std::size_t kFirstSlots = 64;

  // Blocks come and go with every Print, so they sit in an open-addressed
  // table (linear probing, at most half full): a lookup is a hash and a probe
  // or two, and no node is allocated per block.
  std::size_t home(const void* address) const;
  std::size_t find(const void* address) const;  // its slot, or the empty slot where it would go
  void erase(std::size_t slot);
  void grow();

  std::optional<std::size_t> limit_;
  std::size_t outstandingBytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::vector<Block> slots_;  // a power of two of them
  std::size_t count_ = 0;
};

}  // namespace host::fw

#endif
