// The pool's fill and its checks: every length the pool hands them, from one
// step to more than a run of sixteen, with one byte out of place anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "Firmware/PoolFill.h"

namespace {

using host::fw::fillAligned;
using host::fw::isFilledAligned;
using host::fw::isFilledToAligned;
using host::fw::kPoolFill;
using host::fw::kPoolFillStep;

constexpr std::size_t kMostSteps = 40;  // past two runs of sixteen and an odd rest
constexpr std::byte kOther{0xAE};       // one bit off the fill

struct alignas(16) Memory {
  std::byte bytes[(kMostSteps + 1) * kPoolFillStep];
};

TEST(PoolFill, FillsExactlyWhatItIsGiven) {
  for (std::size_t steps = 0; steps <= kMostSteps; ++steps) {
    Memory memory{};
    fillAligned(memory.bytes, steps * kPoolFillStep);
    std::byte* const end = memory.bytes + steps * kPoolFillStep;
    EXPECT_TRUE(std::all_of(memory.bytes, end, [](std::byte b) { return b == kPoolFill; })) << steps;
    EXPECT_TRUE(std::all_of(end, std::end(memory.bytes), [](std::byte b) { return b == std::byte{0}; })) << steps;
    EXPECT_TRUE(isFilledAligned(memory.bytes, steps * kPoolFillStep)) << steps;
  }
}

// Checked again after each byte changes, as the pool checks one slot after
// another.
TEST(PoolFill, FindsAnyByteOutOfPlaceAndNoneBeyondWhatItChecks) {
  for (std::size_t steps = 1; steps <= kMostSteps; ++steps) {
    Memory memory;
    fillAligned(memory.bytes, sizeof memory.bytes);
    std::byte* const end = memory.bytes + steps * kPoolFillStep;
    *end = kOther;  // just past what is checked
    for (std::byte* changed = memory.bytes; changed != end; ++changed) {
      *changed = kOther;
      EXPECT_FALSE(isFilledAligned(memory.bytes, steps * kPoolFillStep)) << steps << " " << changed - memory.bytes;
      // From any start at or before it; from just after it, all is filled.
      for (std::byte* start = memory.bytes; start <= changed; start += 5) {
        EXPECT_FALSE(isFilledToAligned(start, end)) << steps << " " << changed - memory.bytes;
      }
      EXPECT_TRUE(isFilledToAligned(changed + 1, end)) << steps << " " << changed - memory.bytes;
      *changed = kPoolFill;
    }
    EXPECT_TRUE(isFilledAligned(memory.bytes, steps * kPoolFillStep)) << steps;
  }
}

}  // namespace
