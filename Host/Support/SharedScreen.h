// The screen as a worker shares it with the supervisor, in a memory file the
// supervisor makes for --screenshot: a header page saying which mode the
// screen is in, then the framebuffer's pixels (32 bits each, blue in the low
// byte). The worker maps the pixels where image code finds the framebuffer;
// the supervisor reads both once the last line has run, and trusts neither:
// image code can write the header as well as the pixels.
#ifndef HOST_SUPPORT_SHARED_SCREEN_H_
#define HOST_SUPPORT_SHARED_SCREEN_H_

#include <cstddef>
#include <cstdint>

namespace host {

struct SharedScreenHeader {
  std::uint32_t mode;  // the number of the mode, which the next worker starts in
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelsPerScanLine;
};
// Laid out alike by a worker of either width and the 64-bit supervisor.
static_assert(offsetof(SharedScreenHeader, mode) == 0 && offsetof(SharedScreenHeader, width) == 4 &&
              offsetof(SharedScreenHeader, height) == 8 && offsetof(SharedScreenHeader, pixelsPerScanLine) == 12 &&
              sizeof(SharedScreenHeader) == 16);

// The pixels start a page in, so that they map on their own.
inline constexpr std::size_t kSharedScreenHeaderBytes = 4096;
static_assert(sizeof(SharedScreenHeader) <= kSharedScreenHeaderBytes);

}  // namespace host

#endif
