// Page allocations handed to image code and to the pool: ranges of the
// machine's RAM (MachineMemory), committed when they are handed out and
// given back to the reservation when freed; the memory map those and the
// machine's regions make; and the map's key, which changes with every
// allocation and free.
#ifndef HOST_FIRMWARE_PAGES_H_
#define HOST_FIRMWARE_PAGES_H_

#include "Firmware/MachineMemory.h"
#include "Firmware/PoolArena.h"

#include <Uefi.h>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace host::fw {

struct PageRange {
  std::uintptr_t base;
  UINTN pages;
  UINT32 type;  // an EFI_MEMORY_TYPE, or an OEM or OS type
};

class Pages {
 public:
  explicit Pages(UINT64 ramBytes = kDefaultMachineMemory) : memory_(ramBytes) {}
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  ~Pages();

  // AllocatePages as UEFI defines it; `address` is *Memory on input.
  // Types are the raw values the image passed.
  std::expected<std::uintptr_t, EFI_STATUS> allocate(UINT32 type, UINT32 memoryType, UINTN pages, UINT64 address);
  // Any whole-page part of one allocation may be freed.
  EFI_STATUS free(UINT64 address, UINTN pages);

  std::span<const PageRange> allocations() const { return ranges_; }  // by address
  const MachineMemory& machine() const { return memory_; }
  MachineMemory& machine() { return memory_; }

  // The memory map: the machine's regions, its RAM free or as handed out,
  // and `outside` it (the images), by address, neighbours of one type and
  // attribute as one descriptor, as firmware lists them.
  std::vector<EFI_MEMORY_DESCRIPTOR> describe(std::span<const PageRange> outside) const;

  UINTN mapKey() const { return mapKey_; }
  // Pool allocations and frees change the map too.
  void changed() { ++mapKey_; }

  // The pool's chunks, as the firmware's boot-services data.
  PageSource forPool();

 private:
  std::expected<std::uintptr_t, EFI_STATUS> find(UINT32 type, UINT64 bytes, UINT64 address) const;
  void insert(PageRange range);

  MachineMemory memory_;
  std::vector<PageRange> ranges_;
  UINTN mapKey_ = 1;
};

// A memory type an image may allocate: none of the reserved range
// EfiMaxMemoryType..0x6FFFFFFF, nor the types only firmware creates.
bool isAllocatableType(UINT32 type);

}  // namespace host::fw

#endif
