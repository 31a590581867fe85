// Memory allocation services besides the pool: pages, and the memory map:
// the machine's RAM, free or handed out, its reserved and device regions,
// and the images loaded or running, by address.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace host::fw {
namespace {

// Wider than the structure, as firmware commonly makes it, so that a caller
// that steps by sizeof instead of DescriptorSize is caught here and not on a
// real machine.
constexpr UINTN kDescriptorSize = 48;
// One step must hold the whole structure, or the copies in getMemoryMap would run into the next
// entry. A multiple of 8 keeps the 64-bit fields of each entry aligned when the buffer is.
static_assert(kDescriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR) && kDescriptorSize % 8 == 0);

// Takes the raw number the image passed, so a type past the three names, such as 3, is shown in
// hex instead of indexing beyond the array.
void showAllocateType(std::string& out, std::uint64_t bits) {
  static constexpr std::string_view kNames[] = {"AllocateAnyPages", "AllocateMaxAddress", "AllocateAddress"};
  if (bits < std::size(kNames)) return void(out += kNames[bits]);
  show::hex(out, bits);
}

// The argument columns stand in the order of the values allocatePages gathers; the second list is
// for the address written back on success.
constexpr TraceService kAllocatePages{"BootServices.AllocatePages",
                                      {{"Type", showAllocateType},
                                       {"MemoryType", show::hex},
                                       {"Pages", show::decimal},
                                       {"Memory", show::pointer},
                                       {"*Memory", show::hex, " (", ")"}},
                                      {{"*Memory", show::hex}}};
constexpr TraceService kFreePages{"BootServices.FreePages", {{"Memory", show::hex}, {"Pages", show::decimal}}};
constexpr TraceService kGetMemoryMap{"BootServices.GetMemoryMap",
                                     {{"MemoryMapSize", show::pointer},
                                      {"*MemoryMapSize", show::decimal, " (", ")"},
                                      {"MemoryMap", show::pointer},
                                      {"MapKey", show::pointer},
                                      {"DescriptorSize", show::pointer},
                                      {"DescriptorVersion", show::pointer}},
                                     {{"*MemoryMapSize", show::decimal}, {"*MapKey", show::decimal},
                                      {"descriptors", show::decimal}}};

Trace& trace() { return activeFirmware().trace(); }

std::vector<EFI_MEMORY_DESCRIPTOR> currentMap() {
  auto& firmware = activeFirmware();
  auto images = firmware.images().startedImages();
  std::ranges::move(firmware.images().loadedImages(), std::back_inserter(images));
  std::vector<PageRange> loaded;
  for (const auto& image : images) {
    loaded.push_back({image.base, (image.size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE, EfiLoaderCode});
  }
  return firmware.pages().describe(loaded);
}

}  // namespace

EFI_STATUS EFIAPI allocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory) {
  const UINT32 allocateType = rawValue(type);
  const UINT32 rawMemoryType = rawValue(memoryType);
  const TraceValues arguments{allocateType, rawMemoryType, pages, memory, pointee(memory)};
  if (!memory) return trace().record(kAllocatePages, arguments, EFI_INVALID_PARAMETER);
  const auto base = activeFirmware().pages().allocate(allocateType, rawMemoryType, pages, *memory);
  // On failure *memory keeps what the caller put there.
  if (!base) return trace().record(kAllocatePages, arguments, base.error());
  *memory = *base;
  return trace().record(kAllocatePages, arguments, EFI_SUCCESS, {*memory});
}

EFI_STATUS EFIAPI freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  // The free runs while the arguments are evaluated, so the entry is recorded after it, with its
  // status.
  return trace().record(kFreePages, {memory, pages}, activeFirmware().pages().free(memory, pages));
}

EFI_STATUS EFIAPI getMemoryMap(UINTN* memoryMapSize, EFI_MEMORY_DESCRIPTOR* memoryMap, UINTN* mapKey,
                               UINTN* descriptorSize, UINT32* descriptorVersion) {
  const TraceValues arguments{memoryMapSize, pointee(memoryMapSize), memoryMap, mapKey, descriptorSize,
                              descriptorVersion};
  if (!memoryMapSize) return trace().record(kGetMemoryMap, arguments, EFI_INVALID_PARAMETER);
  const auto map = currentMap();
  const UINTN needed = map.size() * kDescriptorSize;
  // Set before the size check, so that a caller told its buffer is too small already knows the
  // step by which to enlarge it.
  if (descriptorSize) *descriptorSize = kDescriptorSize;
  if (descriptorVersion) *descriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  // Comes before the null check of memoryMap, so the usual first call with size 0 and no buffer
  // learns the size instead of being refused. Five entries need 5 * 48 = 240 bytes.
  if (*memoryMapSize < needed) {
    *memoryMapSize = needed;
    return trace().record(kGetMemoryMap, arguments, EFI_BUFFER_TOO_SMALL, {needed});
  }
  if (!memoryMap) return trace().record(kGetMemoryMap, arguments, EFI_INVALID_PARAMETER);
  auto* out = reinterpret_cast<std::byte*>(memoryMap);
  // Clears the bytes of each step that lie past the structure, which the copies below leave alone.
  std::memset(out, 0, needed);
  for (std::size_t i = 0; i < map.size(); ++i) std::memcpy(out + i * kDescriptorSize, &map[i], sizeof(map[i]));
  *memoryMapSize = needed;
  // Nothing since currentMap has changed the pages, so the key belongs to the map just copied; the
  // next successful AllocatePages or FreePages makes it stale.
  const UINTN key = activeFirmware().pages().mapKey();
  if (mapKey) *mapKey = key;
  return trace().record(kGetMemoryMap, arguments, EFI_SUCCESS, {needed, key, map.size()});
}

}  // namespace host::fw
