// Memory allocation services besides the pool: pages, and the memory map:
// the machine's RAM, free or handed out, its reserved and device regions,
// and the images loaded or running, by address.
#include "Active.h"
#include "Firmware/BootServices.h"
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
static_assert(kDescriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR) && kDescriptorSize % 8 == 0);

}  // namespace

std::vector<EFI_MEMORY_DESCRIPTOR> currentMap() {
  auto& firmware = activeFirmware();
  auto images = firmware.images().startedImages();
  std::ranges::move(firmware.images().loadedImages(), std::back_inserter(images));
  std::vector<PageRange> loaded;
  for (const auto& image : images) {
    loaded.push_back(
        {image.base, (image.size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE, firmware.images().codeTypeAt(image.base)});
  }
  return firmware.pages().describe(loaded);
}

void showAllocateType(std::string& out, std::uint64_t bits) {
  static constexpr std::string_view kNames[] = {"AllocateAnyPages", "AllocateMaxAddress", "AllocateAddress"};
  if (bits < std::size(kNames)) return void(out += kNames[bits]);
  show::hex(out, bits);
}

EFI_STATUS EFIAPI allocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory) {
  const UINT32 allocateType = rawValue(type);
  const UINT32 rawMemoryType = rawValue(memoryType);
  const BootCall<"AllocatePages"> call(allocateType, rawMemoryType, pages, memory, pointee(memory));
  if (!memory) return call.returns(EFI_INVALID_PARAMETER);
  // IA32 code keeps a UINT64 at any 4-byte boundary (GRUB's on its stack):
  // read and written as bytes, never as a UINT64 the host expects aligned.
  EFI_PHYSICAL_ADDRESS requested;
  std::memcpy(&requested, memory, sizeof requested);
  const auto base = activeFirmware().pages().allocate(allocateType, rawMemoryType, pages, requested);
  if (!base) return call.returns(base.error());
  std::memcpy(memory, &*base, sizeof *base);
  return call.returns(EFI_SUCCESS, *base);
}

EFI_STATUS EFIAPI freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  const BootCall<"FreePages"> call(memory, pages);
  return call.returns(activeFirmware().pages().free(memory, pages));
}

EFI_STATUS EFIAPI getMemoryMap(UINTN* memoryMapSize, EFI_MEMORY_DESCRIPTOR* memoryMap, UINTN* mapKey,
                               UINTN* descriptorSize, UINT32* descriptorVersion) {
  const BootCall<"GetMemoryMap"> call(memoryMapSize, pointee(memoryMapSize), memoryMap, mapKey, descriptorSize,
                                      descriptorVersion);
  if (!memoryMapSize) return call.returns(EFI_INVALID_PARAMETER);
  const auto map = currentMap();
  const UINTN needed = map.size() * kDescriptorSize;
  if (descriptorSize) *descriptorSize = kDescriptorSize;
  if (descriptorVersion) *descriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  if (*memoryMapSize < needed) {
    *memoryMapSize = needed;
    return call.returns(EFI_BUFFER_TOO_SMALL, needed, TraceValue{}, TraceValue{});
  }
  if (!memoryMap) return call.returns(EFI_INVALID_PARAMETER);
  auto* out = reinterpret_cast<std::byte*>(memoryMap);
  std::memset(out, 0, needed);
  for (std::size_t i = 0; i < map.size(); ++i) std::memcpy(out + i * kDescriptorSize, &map[i], sizeof(map[i]));
  *memoryMapSize = needed;
  const UINTN key = activeFirmware().pages().mapKey();
  if (mapKey) *mapKey = key;
  return call.returns(EFI_SUCCESS, needed, key, map.size());
}

}  // namespace host::fw
