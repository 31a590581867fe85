// PNG images made with zlib: the file's chunks around the pixels' rows, which
// zlib compresses and checksums. Enough for a screenshot: 8-bit RGB, no
// interlacing, each row unfiltered.
#ifndef HOST_SUPPORT_PNG_H_
#define HOST_SUPPORT_PNG_H_

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace host {

// `pixels` holds `height` rows `stride` pixels apart, each pixel 0x00RRGGBB
// (blue in the low byte, as a framebuffer of blue-green-red pixels holds it).
std::expected<std::vector<std::uint8_t>, std::string> encodePng(std::uint32_t width, std::uint32_t height,
                                                                std::size_t stride,
                                                                std::span<const std::uint32_t> pixels);

}  // namespace host

#endif
