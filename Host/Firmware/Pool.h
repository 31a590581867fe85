// Pool memory handed to image code, tracked so that tests can see leaks and
// so that FreePool can refuse what it never handed out.
#ifndef HOST_FIRMWARE_POOL_H_
#define HOST_FIRMWARE_POOL_H_

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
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
  explicit Pool(std::optional<std::size_t> limit);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  EFI_STATUS allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
  EFI_STATUS free(VOID* buffer);

  std::vector<PoolAllocation> outstanding() const;  // in allocation order
  std::size_t outstandingBytes() const { return outstandingBytes_; }

 private:
  // The memory is malloc's, held raw so that a block moves around the table
  // as a few words; the pool frees what it holds when it goes.
  struct Block {
    std::byte* memory;  // null: the slot is empty
    UINTN size;
    EFI_MEMORY_TYPE type;
    std::uint64_t sequence;
  };
  struct Spare {
    std::byte* memory;
    std::size_t bytes;
  };
  static constexpr std::size_t kFirstSlots = 64;
  // FreePool keeps this many blocks for the next AllocatePool of their size,
  // as firmware pools do: every Print takes and gives back the same size.
  static constexpr std::size_t kSpares = 8;

  // Blocks come and go with every Print, so they sit in an open-addressed
  // table (linear probing, at most half full): a lookup is a hash and a probe
  // or two, and no node is allocated per block.
  std::size_t home(const void* address) const;
  std::size_t find(const void* address) const;  // its slot, or the empty slot where it would go
  void erase(std::size_t slot);
  void grow();
  std::byte* take(std::size_t bytes);

  std::optional<std::size_t> limit_;
  std::size_t outstandingBytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::vector<Block> slots_;  // a power of two of them
  unsigned shift_;            // takes a hash to a slot
  std::size_t count_ = 0;
  std::vector<Spare> spares_;
};

}  // namespace host::fw

#endif
