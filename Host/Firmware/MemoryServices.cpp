// Memory allocation services besides the pool: pages, and a memory map of
// the images loaded or running and the pages handed out, by address.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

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
static_assert(kDescriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR) && kDescriptorSize % 8 == 0);

std::string allocateTypeText(UINT32 type) {
  constexpr const char* kNames[] = {"AllocateAnyPages", "AllocateMaxAddress", "AllocateAddress"};
  return type < std::size(kNames) ? kNames[type] : hex(type);
}

std::vector<EFI_MEMORY_DESCRIPTOR> currentMap() {
  auto& firmware = activeFirmware();
  std::vector<EFI_MEMORY_DESCRIPTOR> map;
  auto images = firmware.images().startedImages();
  std::ranges::move(firmware.images().loadedImages(), std::back_inserter(images));
  for (const auto& image : images) {
    const UINT64 pages = (UINT64{image.size} + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
    map.push_back({EfiLoaderCode, image.base, 0, pages, EFI_MEMORY_WB});
  }
  for (const PageRange& range : firmware.pages().allocations()) {
    map.push_back({range.type, range.base, 0, range.pages, EFI_MEMORY_WB});
  }
  std::ranges::sort(map, {}, &EFI_MEMORY_DESCRIPTOR::PhysicalStart);
  return map;
}

}  // namespace

EFI_STATUS EFIAPI allocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory) {
  const UINT32 allocateType = rawValue(type);
  const UINT32 rawMemoryType = rawValue(memoryType);
  std::string arguments = concat({"Type=", allocateTypeText(allocateType), ", MemoryType=", hex(rawMemoryType),
                                  ", Pages=", std::to_string(pages), ", Memory=", pointer(memory)});
  if (!memory) return tracedBoot("AllocatePages", std::move(arguments), EFI_INVALID_PARAMETER);
  arguments += concat({" (*Memory=", hex(*memory), ")"});
  const auto base = activeFirmware().pages().allocate(allocateType, rawMemoryType, pages, *memory);
  if (!base) return tracedBoot("AllocatePages", std::move(arguments), base.error());
  *memory = *base;
  return tracedBoot("AllocatePages", std::move(arguments), EFI_SUCCESS, concat({"*Memory=", hex(*memory)}));
}

EFI_STATUS EFIAPI freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  return tracedBoot("FreePages", concat({"Memory=", hex(memory), ", Pages=", std::to_string(pages)}),
                    activeFirmware().pages().free(memory, pages));
}

EFI_STATUS EFIAPI getMemoryMap(UINTN* memoryMapSize, EFI_MEMORY_DESCRIPTOR* memoryMap, UINTN* mapKey,
                               UINTN* descriptorSize, UINT32* descriptorVersion) {
  std::string arguments = concat({"MemoryMapSize=", pointer(memoryMapSize)});
  if (memoryMapSize) arguments += concat({" (*MemoryMapSize=", std::to_string(*memoryMapSize), ")"});
  arguments += concat({", MemoryMap=", pointer(memoryMap), ", MapKey=", pointer(mapKey), ", DescriptorSize=",
                       pointer(descriptorSize), ", DescriptorVersion=", pointer(descriptorVersion)});
  if (!memoryMapSize) return tracedBoot("GetMemoryMap", std::move(arguments), EFI_INVALID_PARAMETER);
  const auto map = currentMap();
  const UINTN needed = map.size() * kDescriptorSize;
  if (descriptorSize) *descriptorSize = kDescriptorSize;
  if (descriptorVersion) *descriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  if (*memoryMapSize < needed) {
    *memoryMapSize = needed;
    return tracedBoot("GetMemoryMap", std::move(arguments), EFI_BUFFER_TOO_SMALL,
                      concat({"*MemoryMapSize=", std::to_string(needed)}));
  }
  if (!memoryMap) return tracedBoot("GetMemoryMap", std::move(arguments), EFI_INVALID_PARAMETER);
  auto* out = reinterpret_cast<std::byte*>(memoryMap);
  std::memset(out, 0, needed);
  for (std::size_t i = 0; i < map.size(); ++i) std::memcpy(out + i * kDescriptorSize, &map[i], sizeof(map[i]));
  *memoryMapSize = needed;
  const UINTN key = activeFirmware().pages().mapKey();
  if (mapKey) *mapKey = key;
  return tracedBoot("GetMemoryMap", std::move(arguments), EFI_SUCCESS,
                    concat({"*MemoryMapSize=", std::to_string(needed), ", *MapKey=", std::to_string(key),
                            ", descriptors=", std::to_string(map.size())}));
}

}  // namespace host::fw
