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
  // ConOut's text on the screen as the line before left it (Firmware/GraphicsConsole.h): where the next
  // character goes, in which colours, and the cursor's bar, drawn at (cursorX, cursorY) inverted in
  // cursorMask when cursorShown is 1.
  std::uint32_t textColumn = 0;
  std::uint32_t textRow = 0;
  std::uint32_t textAttribute = 0x07;
  std::uint32_t cursorShown = 0;
  std::uint32_t cursorX = 0;
  std::uint32_t cursorY = 0;
  std::uint32_t cursorMask = 0;
};
// Laid out alike by a worker of either width and the 64-bit supervisor.
static_assert(offsetof(SharedScreenHeader, mode) == 0 && offsetof(SharedScreenHeader, width) == 4 &&
              offsetof(SharedScreenHeader, height) == 8 && offsetof(SharedScreenHeader, pixelsPerScanLine) == 12 &&
              offsetof(SharedScreenHeader, textColumn) == 16 && offsetof(SharedScreenHeader, textRow) == 20 &&
              offsetof(SharedScreenHeader, textAttribute) == 24 && offsetof(SharedScreenHeader, cursorShown) == 28 &&
              offsetof(SharedScreenHeader, cursorX) == 32 && offsetof(SharedScreenHeader, cursorY) == 36 &&
              offsetof(SharedScreenHeader, cursorMask) == 40 && sizeof(SharedScreenHeader) == 44);

// The pixels start a page in, so that they map on their own.
inline constexpr std::size_t kSharedScreenHeaderBytes = 4096;
static_assert(sizeof(SharedScreenHeader) <= kSharedScreenHeaderBytes);

}  // namespace host

#endif
