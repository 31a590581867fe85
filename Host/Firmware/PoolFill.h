// The one byte that fills pool memory nobody owns (a block's guards, a freed
// block, a block never written), and the checks that it is still there. The
// pool checks every byte it hands out again, so these are its inner loops.
#ifndef HOST_FIRMWARE_POOL_FILL_H_
#define HOST_FIRMWARE_POOL_FILL_H_

#include <cstddef>

namespace host::fw {

inline constexpr std::byte kPoolFill{0xAF};
inline constexpr std::size_t kPoolFillStep = 16;  // alignment and size of what isFilledAligned takes

// `start` and `size` multiples of kPoolFillStep.
bool isFilledAligned(const std::byte* start, std::size_t size);
void fillAligned(std::byte* start, std::size_t size);  // the same
// Any start, up to an `end` that is a multiple of kPoolFillStep.
bool isFilledToAligned(const std::byte* start, const std::byte* end);

}  // namespace host::fw

#endif
