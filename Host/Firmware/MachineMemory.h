// The machine's memory: address space this process reserves once, as
// inaccessible pages that commit nothing, and the memory map describes as
// the machine's RAM, its legacy hole and its devices' registers. Image code
// gets real addresses of this process, so the "physical" layout is what the
// process could reserve: RAM below 640 KiB and from 1 MiB up where the
// address space is free there, the rest wherever it is free (on X64 above
// 4 GiB first). What the process holds besides (its own code, heap and
// stacks) lies in the holes between, which the map leaves undescribed.
#ifndef HOST_FIRMWARE_MACHINE_MEMORY_H_
#define HOST_FIRMWARE_MACHINE_MEMORY_H_

#include <Uefi.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace host::fw {

struct MemoryRegion {
  std::uintptr_t base;
  UINT64 pages;
  UINT32 type;  // EfiConventionalMemory for RAM, which pages are allocated from
  UINT64 attribute;
};

// What RAM the machine has when no --memory says otherwise: about what the
// measured firmware had free, and more than a boot loader asks for.
inline constexpr UINT64 kDefaultMachineMemory = UINT64{256} << 20;

class MachineMemory {
 public:
  // Reserves RAM of up to `ramBytes`, as much as the address space has room for.
  explicit MachineMemory(UINT64 ramBytes);
  MachineMemory(const MachineMemory&) = delete;
  MachineMemory& operator=(const MachineMemory&) = delete;
  ~MachineMemory();

  std::span<const MemoryRegion> regions() const { return regions_; }  // by address
  UINT64 ramBytes() const { return ramBytes_; }
  UINT64 reservedBytes() const;  // all of it, as address space

  // Reserves a device's memory (a framebuffer) of `bytes`, in whole pages,
  // where firmware puts such a device when that is free, and lists it as a
  // region of `type`: its base, or none when the address space has no room.
  std::optional<std::uintptr_t> reserveDevice(UINT64 bytes, UINT32 type, UINT64 attribute);

  // Makes reserved pages usable, zeroed, committed as they are touched; and
  // gives them back to the reservation, their contents dropped.
  static bool commit(std::uintptr_t base, std::size_t bytes, int protection);
  static void discard(std::uintptr_t base, std::size_t bytes);

 private:
  void reserveRam(UINT64 wanted);
  bool reserveAt(std::uintptr_t base, UINT64 bytes, UINT32 type, UINT64 attribute);
  UINT64 reserveLargestAt(std::uintptr_t base, UINT64 most);
  UINT64 reserveAnywhere(UINT64 most);

  std::vector<MemoryRegion> regions_;
  UINT64 ramBytes_ = 0;
};

}  // namespace host::fw

#endif
