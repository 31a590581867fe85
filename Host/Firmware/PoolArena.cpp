#include "Firmware/PoolArena.h"

#include "Firmware/PoolFill.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace host::fw {
namespace {

constexpr std::size_t kAlignment = PoolArena::kAlignment;
constexpr std::size_t kLargestShared = PoolArena::kLargestShared;
constexpr std::size_t kStepsPerOctave = PoolArena::kStepsPerOctave;
constexpr std::size_t kChunkSize = 64u << 10;
constexpr std::size_t kPageSize = 4096;

constexpr std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

// Sizes step by an eighth of the power of two below them, so that at most a
// ninth of a slot is slack: every byte of slack is filled and checked again
// each time the slot is used, and there are still few classes to keep slots in.
constexpr std::size_t slotSizeFor(std::size_t bytes) {
  if (bytes <= 8 * kAlignment) return roundUp(std::max<std::size_t>(bytes, kAlignment), kAlignment);
  if (bytes > kLargestShared) return roundUp(bytes, kPageSize);
  const std::size_t step = std::bit_floor(bytes - 1) / kStepsPerOctave;
  return roundUp(bytes, step);
}
static_assert(slotSizeFor(1) == 16 && slotSizeFor(128) == 128 && slotSizeFor(129) == 144 && slotSizeFor(674) == 704);

// The class of a shared slot size: eight steps of 16 bytes up to 128, then
// kStepsPerOctave in each power of two up to kLargestShared.
constexpr std::size_t classOf(std::size_t size) {
  if (size <= 8 * kAlignment) return size / kAlignment - 1;
  const std::size_t below = std::bit_floor(size - 1);  // size lies in (below, 2 * below]
  const auto octave = static_cast<std::size_t>(std::countr_zero(below) - std::countr_zero(8 * kAlignment));
  return 8 + kStepsPerOctave * octave + (size - below) / (below / kStepsPerOctave) - 1;
}
static_assert(classOf(16) == 0 && classOf(128) == 7 && classOf(144) == 8 && classOf(256) == 15 && classOf(288) == 16);
static_assert(classOf(kLargestShared) == PoolArena::kSharedClasses - 1);

constexpr auto kRequestClasses = [] {
  std::array<std::uint8_t, PoolArena::kTabled / kAlignment + 1> classes{};
  for (std::size_t step = 0; step < classes.size(); ++step) {
    classes[step] = static_cast<std::uint8_t>(classOf(slotSizeFor(std::max<std::size_t>(step * kAlignment, 1))));
  }
  return classes;
}();
static_assert(PoolArena::kSharedClasses <= 256);
static_assert([] {
  for (std::size_t bytes = 1; bytes <= PoolArena::kTabled; ++bytes) {
    if (kRequestClasses[(bytes + kAlignment - 1) / kAlignment] != classOf(slotSizeFor(bytes))) return false;
  }
  return true;
}());

std::byte* filled(std::byte* start, std::size_t size) {
  fillAligned(start, size);
  return start;
}

}  // namespace

const std::array<std::uint8_t, PoolArena::kTabled / kAlignment + 1> PoolArena::kClassOfRequest = kRequestClasses;

PoolArena::~PoolArena() {
  for (const Chunk& chunk : chunks_) unmap(chunk.start, chunk.size);
}

std::byte* PoolArena::map(std::size_t size) {
  if (source_) return source_->take(source_->owner, size);
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::byte*>(memory);
}

void PoolArena::unmap(std::byte* start, std::size_t size) {
  if (source_) return source_->give(source_->owner, start, size);
  munmap(start, size);
}

std::optional<PoolArena::Slot> PoolArena::take(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kPageSize) return std::nullopt;
  const std::size_t size = slotSizeFor(bytes);
  if (size > kLargestShared) {
    chunks_.reserve(chunks_.size() + 1);
    std::byte* start = map(size);
    if (!start) return std::nullopt;
    chunks_.push_back({start, size});
    return Slot{filled(start, size), size};
  }
  SizeClass& sizeClass = classes_[classOf(size)];
  if (!sizeClass.free.empty()) {
    std::byte* start = sizeClass.free.back();
    sizeClass.free.pop_back();
    return Slot{start, size};
  }
  if (sizeClass.next == sizeClass.end) {
    const std::size_t chunkSize = std::max(kChunkSize, roundUp(size, kPageSize) * 4);
    chunks_.reserve(chunks_.size() + 1);
    std::byte* start = map(chunkSize);
    if (!start) return std::nullopt;
    chunks_.push_back({start, chunkSize});
    // Room in the free list for every slot there is, so that giving one back cannot fail.
    sizeClass.carved += chunkSize / size;
    sizeClass.free.reserve(sizeClass.carved);
    sizeClass.next = start;
    sizeClass.end = start + chunkSize / size * size;
  }
  std::byte* start = sizeClass.next;
  sizeClass.next += size;
  return Slot{filled(start, size), size};
}

std::optional<std::size_t> PoolArena::sharedClassBeyondTable(std::size_t bytes) {
  if (bytes > kLargestShared) return std::nullopt;
  return classOf(slotSizeFor(bytes));
}

void PoolArena::give(Slot slot) {
  if (!isShared(slot.size)) {
    const auto chunk = std::ranges::find(chunks_, slot.start, &Chunk::start);
    unmap(chunk->start, chunk->size);
    chunks_.erase(chunk);
    return;
  }
  classes_[classOf(slot.size)].free.push_back(slot.start);
}

}  // namespace host::fw
