// Page allocations handed to image code: each its own anonymous mapping in
// this process's 32-bit address space, so that an address is an address, and
// the key of the memory map, which changes with every allocation and free.
#ifndef HOST_FIRMWARE_PAGES_H_
#define HOST_FIRMWARE_PAGES_H_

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
  Pages() = default;
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  ~Pages();

  // AllocatePages as UEFI defines it; `address` is *Memory on input.
  // Types are the raw values the image passed.
  std::expected<std::uintptr_t, EFI_STATUS> allocate(UINT32 type, UINT32 memoryType, UINTN pages, UINT64 address);
  // Any whole-page part of one allocation may be freed.
  EFI_STATUS free(UINT64 address, UINTN pages);

  std::span<const PageRange> allocations() const { return ranges_; }  // by address

  UINTN mapKey() const { return mapKey_; }
  // Pool allocations and frees change the map too.
  void changed() { ++mapKey_; }

 private:
  void insert(PageRange range);

  std::vector<PageRange> ranges_;
  UINTN mapKey_ = 1;
};

// A memory type an image may allocate: none of the reserved range
// EfiMaxMemoryType..0x6FFFFFFF, nor the types only firmware creates.
bool isAllocatableType(UINT32 type);

}  // namespace host::fw

#endif
