#include "Firmware/MachineMemory.h"

#include <sys/mman.h>

#include <algorithm>

namespace host::fw {
namespace {

constexpr UINT64 kRamAttributes = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
// Where RAM cannot be had whole, it is looked for in steps of this; a piece
// of less than kLeastPiece is not worth a region.
constexpr UINT64 kGrain = 64u << 10;
constexpr UINT64 kLeastPiece = 1u << 20;

// A 32-bit process keeps half its address space for itself: its code, heap,
// stacks and the images.
constexpr UINT64 kMostRam = sizeof(void*) == 8 ? UINT64{1} << 40 : UINT64{2} << 30;

struct Window {
  UINT64 start;
  UINT64 end;  // the RAM reserved from `start` stays below this
};

// Where RAM goes before it goes anywhere: from 1 MiB up to the hole below
// 4 GiB firmware leaves for devices, then (on X64, whose own code sits at
// 4 MiB) from 1 GiB, and above 4 GiB.
#if defined(__x86_64__)
constexpr Window kRamWindows[] = {{0x100000, 0xC0000000}, {0x40000000, 0xC0000000}, {UINT64{1} << 32, UINT64{1} << 40}};
#else
constexpr Window kRamWindows[] = {{0x100000, 0xC0000000}};
#endif

struct FixedRegion {
  UINT64 start;
  UINT64 bytes;
  UINT32 type;
  UINT64 attribute;
};

// Below 1 MiB: RAM up to the legacy video and option ROM hole, which is
// reserved; the first page is left out, as address 0 is never handed out.
constexpr FixedRegion kLowRam[] = {{0x1000, 0x9F000, EfiConventionalMemory, kRamAttributes},
                                   {0x10000, 0x90000, EfiConventionalMemory, kRamAttributes}};
constexpr FixedRegion kLegacyHole = {0xA0000, 0x60000, EfiReservedMemoryType, 0};
// The I/O APIC, the local APIC and the firmware's flash, where firmware
// lists them. A 32-bit process keeps its stack just below 4 GiB, so an
// IA32 machine does without them rather than take the stack's room.
#if defined(__x86_64__)
constexpr FixedRegion kDevices[] = {
    {0xFEC00000, 0x1000, EfiMemoryMappedIO, EFI_MEMORY_UC},
    {0xFEE00000, 0x1000, EfiMemoryMappedIO, EFI_MEMORY_UC},
    {0xFFC00000, 0x400000, EfiMemoryMappedIO, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME},
};
#else
constexpr std::span<const FixedRegion> kDevices;
#endif

// Where a PCI graphics card's framebuffer usually lies, in the hole below 4 GiB.
constexpr std::uintptr_t kDevicePlaces[] = {0xC0000000, 0x80000000, 0xE0000000};

void* reserve(void* at, std::size_t bytes, int extraFlags) {
  return mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extraFlags, -1, 0);
}

// Address space exactly at `base`, or none when anything is there already.
bool reservedExactly(std::uintptr_t base, UINT64 bytes) {
  if (bytes == 0 || bytes > SIZE_MAX || base + bytes < base) return false;
  void* at = reinterpret_cast<void*>(base);
  void* got = reserve(at, static_cast<std::size_t>(bytes), MAP_FIXED_NOREPLACE);
  if (got == MAP_FAILED) return false;
  if (got != at) {  // a kernel that takes the flag as a hint
    munmap(got, static_cast<std::size_t>(bytes));
    return false;
  }
  return true;
}

bool fits(std::uintptr_t base, UINT64 bytes) {
  if (!reservedExactly(base, bytes)) return false;
  munmap(reinterpret_cast<void*>(base), static_cast<std::size_t>(bytes));
  return true;
}

}  // namespace

MachineMemory::MachineMemory(UINT64 ramBytes) {
  for (const FixedRegion& low : kLowRam) {
    if (reserveAt(low.start, low.bytes, low.type, low.attribute)) break;
  }
  reserveAt(kLegacyHole.start, kLegacyHole.bytes, kLegacyHole.type, kLegacyHole.attribute);
  ramBytes = std::min(ramBytes, kMostRam);
  reserveRam(ramBytes > ramBytes_ ? ramBytes - ramBytes_ : 0);
  for (const FixedRegion& device : kDevices) reserveAt(device.start, device.bytes, device.type, device.attribute);
  std::ranges::sort(regions_, {}, &MemoryRegion::base);
}

MachineMemory::~MachineMemory() {
  for (const MemoryRegion& region : regions_) {
    munmap(reinterpret_cast<void*>(region.base), static_cast<std::size_t>(region.pages * EFI_PAGE_SIZE));
  }
}

UINT64 MachineMemory::reservedBytes() const {
  UINT64 bytes = 0;
  for (const MemoryRegion& region : regions_) bytes += region.pages * EFI_PAGE_SIZE;
  return bytes;
}

bool MachineMemory::commit(std::uintptr_t base, std::size_t bytes, int protection) {
  return mmap(reinterpret_cast<void*>(base), bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
         MAP_FAILED;
}

void MachineMemory::discard(std::uintptr_t base, std::size_t bytes) {
  // Mapped afresh, so that what the pages held is gone and they count against nothing.
  reserve(reinterpret_cast<void*>(base), bytes, MAP_FIXED);
}

std::optional<std::uintptr_t> MachineMemory::reserveDevice(UINT64 bytes, UINT32 type, UINT64 attribute) {
  bytes = (bytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE * EFI_PAGE_SIZE;
  if (bytes == 0 || bytes > SIZE_MAX) return std::nullopt;
  std::optional<std::uintptr_t> base;
  for (const std::uintptr_t place : kDevicePlaces) {
    if (reservedExactly(place, bytes)) {
      base = place;
      break;
    }
  }
  if (!base) {
    void* got = reserve(nullptr, static_cast<std::size_t>(bytes), 0);
    if (got == MAP_FAILED) return std::nullopt;
    base = reinterpret_cast<std::uintptr_t>(got);
  }
  regions_.push_back({*base, bytes / EFI_PAGE_SIZE, type, attribute});
  std::ranges::sort(regions_, {}, &MemoryRegion::base);
  return base;
}

void MachineMemory::reserveRam(UINT64 wanted) {
  wanted = wanted / EFI_PAGE_SIZE * EFI_PAGE_SIZE;
  for (const Window& window : kRamWindows) {
    if (wanted == 0) return;
    if (window.start >= UINTPTR_MAX) continue;
    const UINT64 got =
        reserveLargestAt(static_cast<std::uintptr_t>(window.start), std::min(wanted, window.end - window.start));
    wanted -= got;
  }
  while (wanted >= kLeastPiece) {
    const UINT64 got = reserveAnywhere(wanted);
    if (got == 0) return;
    wanted -= got;
  }
}

bool MachineMemory::reserveAt(std::uintptr_t base, UINT64 bytes, UINT32 type, UINT64 attribute) {
  if (!reservedExactly(base, bytes)) return false;
  regions_.push_back({base, bytes / EFI_PAGE_SIZE, type, attribute});
  if (type == EfiConventionalMemory) ramBytes_ += bytes;
  return true;
}

UINT64 MachineMemory::reserveLargestAt(std::uintptr_t base, UINT64 most) {
  if (most < kLeastPiece) return 0;
  if (reserveAt(base, most, EfiConventionalMemory, kRamAttributes)) return most;
  // Whatever lies in the way is found by halving: `low` grains fit, `high` do not.
  UINT64 low = 0;
  UINT64 high = most / kGrain;
  while (high - low > 1) {
    const UINT64 middle = low + (high - low) / 2;
    (fits(base, middle * kGrain) ? low : high) = middle;
  }
  if (low * kGrain < kLeastPiece) return 0;
  return reserveAt(base, low * kGrain, EfiConventionalMemory, kRamAttributes) ? low * kGrain : 0;
}

UINT64 MachineMemory::reserveAnywhere(UINT64 most) {
  for (UINT64 bytes = most; bytes >= kLeastPiece; bytes = bytes / 2 / kGrain * kGrain) {
    if (bytes > SIZE_MAX) continue;
    void* got = reserve(nullptr, static_cast<std::size_t>(bytes), 0);
    if (got == MAP_FAILED) continue;
    regions_.push_back(
        {reinterpret_cast<std::uintptr_t>(got), bytes / EFI_PAGE_SIZE, EfiConventionalMemory, kRamAttributes});
    ramBytes_ += bytes;
    return bytes;
  }
  return 0;
}

}  // namespace host::fw
