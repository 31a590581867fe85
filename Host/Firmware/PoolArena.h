// Memory for pool blocks, apart from the host's own heap: chunks mapped for
// the pool alone and carved into slots of a few sizes. What is known of each
// slot lives in host memory, never in the arena, so image code that writes
// anywhere in the arena damages pool blocks only, never the host's records.
// A slot handed out for the first time holds kPoolFill throughout; one given
// back must hold it again.
#ifndef HOST_FIRMWARE_POOL_ARENA_H_
#define HOST_FIRMWARE_POOL_ARENA_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace host::fw {

// Where the arena's chunks come from: the machine's memory, as firmware's
// pool takes its pages; plain mappings of the process when there is none.
// Plain functions, not virtual ones: the sanitizers check a virtual call's
// object with a system call the confined worker may not make.
struct PageSource {
  void* owner;
  // Page-aligned and zeroed; null when none can be had.
  std::byte* (*take)(void* owner, std::size_t bytes);
  void (*give)(void* owner, std::byte* start, std::size_t bytes);
};

class PoolArena {
 public:
  struct Slot {
    std::byte* start;  // 16-byte aligned
    std::size_t size;  // what the slot holds, at least what was asked
  };

  // Size classes of the slots that share chunks, 16 bytes to 1 MiB.
  static constexpr std::size_t kStepsPerOctave = 8;
  static constexpr std::size_t kSharedClasses = 8 + kStepsPerOctave * 13;
  static constexpr std::size_t kAlignment = 16;
  // Slots of a size class up to this come from shared chunks; a larger one is
  // a mapping of its own, unmapped when it is given back.
  static constexpr std::size_t kLargestShared = 1u << 20;
  // Requests up to this many bytes find their class in a table.
  static constexpr std::size_t kTabled = 4096;

  explicit PoolArena(std::optional<PageSource> source = std::nullopt) : source_(source) {}
  PoolArena(const PoolArena&) = delete;
  PoolArena& operator=(const PoolArena&) = delete;
  ~PoolArena();

  // None when the memory cannot be had. A slot past 1 MiB is a mapping of
  // its own, unmapped when it is given back.
  std::optional<Slot> take(std::size_t bytes);
  void give(Slot slot);
  static bool isShared(std::size_t slotSize) { return slotSize <= kLargestShared; }
  // The size class of the shared slot `take(bytes)` would give; none for a mapping of its own.
  static std::optional<std::size_t> sharedClassFor(std::size_t bytes) {
    if (bytes <= kTabled) return tabledClassFor(bytes);
    return sharedClassBeyondTable(bytes);
  }
  // The same for at most kTabled bytes. Inline, since every AllocatePool asks.
  static std::size_t tabledClassFor(std::size_t bytes) {
    return kClassOfRequest[(bytes + kAlignment - 1) / kAlignment];
  }

 private:
  // The class of the slot for each request up to kTabled bytes, in steps of
  // kAlignment: what every AllocatePool of a usual size asks, without the arithmetic.
  static const std::array<std::uint8_t, kTabled / kAlignment + 1> kClassOfRequest;
  static std::optional<std::size_t> sharedClassBeyondTable(std::size_t bytes);

  struct Chunk {
    std::byte* start;
    std::size_t size;
  };
  struct SizeClass {
    std::vector<std::byte*> free;
    std::byte* next = nullptr;  // slots never used yet, up to `end`
    std::byte* end = nullptr;
    std::size_t carved = 0;  // slots made so far
  };

  std::byte* map(std::size_t size);
  void unmap(std::byte* start, std::size_t size);

  std::optional<PageSource> source_;
  std::array<SizeClass, kSharedClasses> classes_;  // from the smallest slot size up
  std::vector<Chunk> chunks_;                      // every mapping, for the destructor
};

}  // namespace host::fw

#endif
