#include "Firmware/Pages.h"

#include <sys/mman.h>

#include <algorithm>

namespace host::fw {
namespace {

bool isCode(UINT32 type) {
  return type == EfiLoaderCode || type == EfiBootServicesCode || type == EfiRuntimeServicesCode;
}

// Code types may hold code an image loads and runs there.
int protectionFor(UINT32 type) { return PROT_READ | PROT_WRITE | (isCode(type) ? PROT_EXEC : 0); }

constexpr UINT64 kRamAttributes = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;

bool isRuntime(UINT32 type) { return type == EfiRuntimeServicesCode || type == EfiRuntimeServicesData; }

UINT64 endOf(std::uintptr_t base, UINT64 pages) { return UINT64{base} + pages * EFI_PAGE_SIZE; }

// Where pages whose last byte is at most `highest` end.
UINT64 endBelow(UINT64 highest) {
  return highest >= UINT64_MAX - EFI_PAGE_SIZE ? UINT64_MAX & ~UINT64{EFI_PAGE_SIZE - 1}
                                               : (highest + 1) & ~UINT64{EFI_PAGE_SIZE - 1};
}

}  // namespace

bool isAllocatableType(UINT32 type) {
  if (type >= EfiMaxMemoryType && type <= 0x6FFFFFFF) return false;
  // Pages allocated as free memory would read as free in the map.
  return type != EfiConventionalMemory && type != EfiPersistentMemory && type != EfiUnacceptedMemoryType;
}

Pages::~Pages() {
  for (const PageRange& range : ranges_) MachineMemory::discard(range.base, range.pages * EFI_PAGE_SIZE);
}

std::expected<std::uintptr_t, EFI_STATUS> Pages::find(UINT32 type, UINT64 bytes, UINT64 address) const {
  // Free stretches of RAM from the highest down, as firmware hands pages out
  // from the top of memory; AllocateAddress takes the one that holds its range.
  const auto regions = memory_.regions();
  auto range = ranges_.end();
  for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
    if (region->type != EfiConventionalMemory) continue;
    UINT64 top = endOf(region->base, region->pages);
    // The allocations inside this region, from its top down.
    while (range != ranges_.begin() && std::prev(range)->base >= top) --range;
    for (;;) {
      const bool lower = range != ranges_.begin() && std::prev(range)->base >= region->base;
      const UINT64 bottom = lower ? endOf(std::prev(range)->base, std::prev(range)->pages) : region->base;
      switch (type) {
        case AllocateAnyPages:
          if (top - bottom >= bytes) return static_cast<std::uintptr_t>(top - bytes);
          break;
        case AllocateMaxAddress:
          if (const UINT64 end = std::min(top, endBelow(address)); end > bottom && end - bottom >= bytes) {
            return static_cast<std::uintptr_t>(end - bytes);
          }
          break;
        case AllocateAddress:
          if (address >= bottom && address + bytes <= top) return static_cast<std::uintptr_t>(address);
          break;
      }
      if (!lower) break;
      --range;
      top = range->base;
    }
  }
  return std::unexpected(type == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND);
}

std::expected<std::uintptr_t, EFI_STATUS> Pages::allocate(UINT32 type, UINT32 memoryType, UINTN pages, UINT64 address) {
  if (type >= MaxAllocateType || !isAllocatableType(memoryType) || pages == 0) {
    return std::unexpected(EFI_INVALID_PARAMETER);
  }
  if (type == AllocateAddress && address % EFI_PAGE_SIZE != 0) return std::unexpected(EFI_NOT_FOUND);
  // No range of RAM is this large, and the product cannot overflow.
  if (pages > (memory_.ramBytes() >> EFI_PAGE_SHIFT) ||
      (type == AllocateAddress && address > UINT64_MAX - UINT64{pages} * EFI_PAGE_SIZE)) {
    return std::unexpected(type == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND);
  }
  const UINT64 bytes = UINT64{pages} * EFI_PAGE_SIZE;
  const auto base = find(type, bytes, address);
  if (!base) return base;
  if (!MachineMemory::commit(*base, static_cast<std::size_t>(bytes), protectionFor(memoryType))) {
    return std::unexpected(EFI_OUT_OF_RESOURCES);
  }
  insert(PageRange{*base, pages, memoryType});
  changed();
  return base;
}

EFI_STATUS Pages::free(UINT64 address, UINTN pages) {
  if (address % EFI_PAGE_SIZE != 0 || pages == 0) return EFI_INVALID_PARAMETER;
  if (address > UINTPTR_MAX || pages > (UINTPTR_MAX - address) >> EFI_PAGE_SHIFT) return EFI_NOT_FOUND;
  const auto start = static_cast<std::uintptr_t>(address);
  const UINT64 end = address + UINT64{pages} * EFI_PAGE_SIZE;
  const auto holder = std::ranges::find_if(
      ranges_, [&](const PageRange& range) { return start >= range.base && end <= endOf(range.base, range.pages); });
  if (holder == ranges_.end()) return EFI_NOT_FOUND;
  const PageRange whole = *holder;
  ranges_.erase(holder);
  MachineMemory::discard(start, static_cast<std::size_t>(end - start));
  const UINTN before = static_cast<UINTN>((start - whole.base) / EFI_PAGE_SIZE);
  const UINTN after = whole.pages - before - pages;
  if (before > 0) insert(PageRange{whole.base, before, whole.type});
  if (after > 0) insert(PageRange{static_cast<std::uintptr_t>(end), after, whole.type});
  changed();
  return EFI_SUCCESS;
}

PageSource Pages::forPool() {
  const auto take = [](void* owner, std::size_t bytes) -> std::byte* {
    const auto base = static_cast<Pages*>(owner)->allocate(AllocateAnyPages, EfiBootServicesData,
                                                           (bytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE, 0);
    return base ? reinterpret_cast<std::byte*>(*base) : nullptr;
  };
  const auto give = [](void* owner, std::byte* start, std::size_t bytes) {
    static_cast<Pages*>(owner)->free(reinterpret_cast<std::uintptr_t>(start),
                                     (bytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE);
  };
  return PageSource{this, take, give};
}

std::vector<EFI_MEMORY_DESCRIPTOR> Pages::describe(std::span<const PageRange> outside) const {
  std::vector<EFI_MEMORY_DESCRIPTOR> map;
  const auto add = [&map](UINT64 start, UINT64 pages, UINT32 type, UINT64 attribute) {
    if (pages == 0) return;
    if (isRuntime(type)) attribute |= EFI_MEMORY_RUNTIME;
    map.push_back({type, start, 0, pages, attribute});
  };
  auto range = ranges_.begin();
  for (const MemoryRegion& region : memory_.regions()) {
    if (region.type != EfiConventionalMemory) {
      add(region.base, region.pages, region.type, region.attribute);
      continue;
    }
    UINT64 at = region.base;
    const UINT64 end = endOf(region.base, region.pages);
    for (; range != ranges_.end() && range->base < end; ++range) {
      add(at, (range->base - at) / EFI_PAGE_SIZE, EfiConventionalMemory, region.attribute);
      add(range->base, range->pages, range->type, region.attribute);
      at = endOf(range->base, range->pages);
    }
    add(at, (end - at) / EFI_PAGE_SIZE, EfiConventionalMemory, region.attribute);
  }
  for (const PageRange& range : outside) add(range.base, range.pages, range.type, kRamAttributes);
  std::ranges::sort(map, {}, &EFI_MEMORY_DESCRIPTOR::PhysicalStart);
  std::vector<EFI_MEMORY_DESCRIPTOR> merged;
  for (const EFI_MEMORY_DESCRIPTOR& next : map) {
    if (!merged.empty()) {
      EFI_MEMORY_DESCRIPTOR& last = merged.back();
      if (last.Type == next.Type && last.Attribute == next.Attribute &&
          last.PhysicalStart + last.NumberOfPages * EFI_PAGE_SIZE == next.PhysicalStart) {
        last.NumberOfPages += next.NumberOfPages;
        continue;
      }
    }
    merged.push_back(next);
  }
  return merged;
}

void Pages::insert(PageRange range) {
  const auto at = std::ranges::upper_bound(ranges_, range.base, {}, &PageRange::base);
  ranges_.insert(at, range);
}

}  // namespace host::fw
