/*
 * Hands out page ranges as anonymous mappings of the host process, so image code can use the
 * addresses directly. allocate checks the request, maps it in one of three ways and records it;
 * free finds the record that holds the range, unmaps the range and records again what is left on
 * either side. Both rely on insert to keep ranges_ sorted by base, and both advance the map key
 * when they succeed. The destructor unmaps what is still recorded.
 */
#include "Firmware/Pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

namespace host::fw {
namespace {

// What a process of the host's width can address: 4 GiB, or the 47 bits of
// x86_64 user space.
constexpr UINT64 kAddressSpace = UINT64{1} << (sizeof(void*) == 8 ? 47 : 32);
// AllocateMaxAddress looks downward from the bound in steps of at least
// this, a bounded number of times, below which nothing is ever mapped.
constexpr std::uintptr_t kSearchStep = 1u << 20;
constexpr std::uintptr_t kLowestAddress = 1u << 20;

bool isCode(UINT32 type) {
  return type == EfiLoaderCode || type == EfiBootServicesCode || type == EfiRuntimeServicesCode;
}

// Code types may hold code an image loads and runs there.
int protectionFor(UINT32 type) {
  return PROT_READ | PROT_WRITE | (isCode(type) ? PROT_EXEC : 0);
}

// A mapping exactly at `at`, or none when anything is there already.
void* mapAt(std::uintptr_t at, std::size_t bytes, int protection) {
  // Plain MAP_FIXED would silently replace whatever the host already has there, its own code and
  // heap included.
  void* mapped = mmap(reinterpret_cast<void*>(at), bytes, protection,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(mapped) != at) {  // a kernel that takes the flag as a hint
    munmap(mapped, bytes);
    return nullptr;
  }
  return mapped;
}

void* mapAnywhere(std::size_t bytes, int protection) {
  void* mapped = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

// Pages whose last byte is at most `highest`.
void* mapBelow(UINT64 highest, std::size_t bytes, int protection) {
  if (void* mapped = mapAnywhere(bytes, protection)) {
    if (reinterpret_cast<std::uintptr_t>(mapped) + bytes - 1 <= highest) return mapped;
    munmap(mapped, bytes);
  }
  // Keeps the subtraction below from wrapping and the first try at or above kLowestAddress: one
  // page needs a bound of at least 0x100FFF.
  if (highest + 1 < UINT64{kLowestAddress} + bytes) return nullptr;
  const std::uintptr_t step = std::max<std::uintptr_t>(kSearchStep, bytes);
  // The highest page-aligned start that fits: one page under the bound 0x1000800 gives 0xFFF801,
  // rounded down to 0xFFF000.
  std::uintptr_t at = static_cast<std::uintptr_t>((highest + 1 - bytes) & ~UINT64{EFI_PAGE_SIZE - 1});
  for (;;) {
    if (void* mapped = mapAt(at, bytes, protection)) return mapped;
    // Tested before stepping down, so that `at` neither wraps nor drops below kLowestAddress.
    if (at < UINT64{kLowestAddress} + step) return nullptr;
    at -= step;
  }
}

}  // namespace

bool isAllocatableType(UINT32 type) {
  if (type >= EfiMaxMemoryType && type <= 0x6FFFFFFF) return false;
  return type != EfiPersistentMemory && type != EfiUnacceptedMemoryType;
}

Pages::~Pages() {
  for (const PageRange& range : ranges_) munmap(reinterpret_cast<void*>(range.base), range.pages * EFI_PAGE_SIZE);
}

std::expected<std::uintptr_t, EFI_STATUS> Pages::allocate(UINT32 type, UINT32 memoryType, UINTN pages,
                                                          UINT64 address) {
  // With the type checked here the switch needs no default: one of its cases runs and leaves
  // mapped set or returns.
  if (type >= MaxAllocateType || !isAllocatableType(memoryType) || pages == 0) {
    return std::unexpected(EFI_INVALID_PARAMETER);
  }
  // The whole address space can never be had.
  if (pages >= (kAddressSpace >> EFI_PAGE_SHIFT)) return std::unexpected(EFI_OUT_OF_RESOURCES);
  // Cannot overflow after the check above: a 32-bit host gets here with at most 0xFFFFF pages, or
  // 0xFFFFF000 bytes.
  const std::size_t bytes = static_cast<std::size_t>(pages) * EFI_PAGE_SIZE;
  const int protection = protectionFor(memoryType);
  void* mapped = nullptr;
  switch (type) {
    case AllocateAnyPages:
      mapped = mapAnywhere(bytes, protection);
      if (!mapped) return std::unexpected(EFI_OUT_OF_RESOURCES);
      break;
    case AllocateMaxAddress:
      // The clamp also keeps highest + 1 in mapBelow from wrapping when the image passes the
      // largest 64-bit address.
      mapped = mapBelow(std::min(address, kAddressSpace - 1), bytes, protection);
      if (!mapped) return std::unexpected(EFI_NOT_FOUND);
      break;
    case AllocateAddress:
      if (address % EFI_PAGE_SIZE != 0 || address >= kAddressSpace || bytes > kAddressSpace - address) {
        return std::unexpected(EFI_NOT_FOUND);
      }
      mapped = mapAt(static_cast<std::uintptr_t>(address), bytes, protection);
      if (!mapped) return std::unexpected(EFI_NOT_FOUND);
      break;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  insert(PageRange{base, pages, memoryType});
  changed();
  return base;
}

EFI_STATUS Pages::free(UINT64 address, UINTN pages) {
  if (address % EFI_PAGE_SIZE != 0 || pages == 0) return EFI_INVALID_PARAMETER;
  if (address >= kAddressSpace || pages > (kAddressSpace - address) >> EFI_PAGE_SHIFT) return EFI_NOT_FOUND;
  const auto start = static_cast<std::uintptr_t>(address);
  // Computed in 64 bits, since a range that reaches the top of a 32-bit address space ends at 4
  // GiB, which would wrap to 0.
  const auto end = start + static_cast<UINT64>(pages) * EFI_PAGE_SIZE;
  // One record must hold the whole range; a range that spans two neighbouring allocations is not
  // found.
  const auto holder = std::ranges::find_if(ranges_, [&](const PageRange& range) {
    return start >= range.base && end <= range.base + UINT64{range.pages} * EFI_PAGE_SIZE;
  });
  if (holder == ranges_.end()) return EFI_NOT_FOUND;
  // Copied because the erase invalidates holder, while the base, count and type are still needed.
  const PageRange whole = *holder;
  ranges_.erase(holder);
  munmap(reinterpret_cast<void*>(start), static_cast<std::size_t>(end - start));
  // Freeing 3 pages at 0x104000 from 10 pages at 0x100000 gives before = 4 and after = 3, so 4
  // pages stay at 0x100000 and 3 at 0x107000.
  const UINTN before = static_cast<UINTN>((start - whole.base) / EFI_PAGE_SIZE);
  const UINTN after = whole.pages - before - pages;
  if (before > 0) insert(PageRange{whole.base, before, whole.type});
  if (after > 0) insert(PageRange{static_cast<std::uintptr_t>(end), after, whole.type});
  changed();
  return EFI_SUCCESS;
}

void Pages::insert(PageRange range) {
  const auto at = std::ranges::upper_bound(ranges_, range.base, {}, &PageRange::base);
  ranges_.insert(at, range);
}

}  // namespace host::fw
