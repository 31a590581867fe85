/*
 * Turns a rectangle of 32-bit pixels into a complete PNG file in memory. encodePng checks that the
 * span covers the rectangle, flattens it to RGB rows, compresses them in one zlib call and has
 * putChunk frame the results. Failures come back as a message in place of the bytes.
 */
#include "Support/Png.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <string_view>

namespace host {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Length, type, data and the CRC of type and data, as every chunk is laid out.
void putChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // Taken only after both inserts, since growing the vector can move its storage; typeAt is an
  // index for the same reason.
  const auto* checked = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  putBigEndian(out, static_cast<std::uint32_t>(crc32(0, checked, static_cast<uInt>(out.size() - typeAt))));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encodePng(std::uint32_t width, std::uint32_t height,
                                                                std::size_t stride,
                                                                std::span<const std::uint32_t> pixels) {
  // Index of the last row's first pixel. That row needs no padding after it: width 3, height 2 and
  // stride 4 give 4, so 7 pixels suffice.
  std::size_t lastRow = 0;
  if (width == 0 || height == 0 || stride < width || __builtin_mul_overflow(height - 1, stride, &lastRow) ||
      width > pixels.size() || lastRow > pixels.size() - width) {
    return std::unexpected(std::string("the pixels do not fill the image"));
  }
  // Each row: filter type 0 (none), then red, green and blue of each pixel.
  const std::size_t rowBytes = 1 + std::size_t{width} * 3;
  // The product cannot wrap: the check above guarantees width * height pixels of 4 bytes each, at
  // least as much as 3 * width + 1 bytes per row.
  std::vector<std::uint8_t> rows(rowBytes * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + y * rowBytes;
    *row++ = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      // The top byte is dropped: 0x00112233 is written as 11, 22, 33.
      const std::uint32_t pixel = pixels[y * stride + x];
      *row++ = static_cast<std::uint8_t>(pixel >> 16);
      *row++ = static_cast<std::uint8_t>(pixel >> 8);
      *row++ = static_cast<std::uint8_t>(pixel);
    }
  }
  if (rows.size() > ULONG_MAX) return std::unexpected(std::string("the image is too large for zlib"));
  // Holds the buffer's capacity going into compress2 and the length actually written coming out,
  // hence the resize afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), Z_DEFAULT_COMPRESSION) !=
      Z_OK) {
    return std::unexpected(std::string("zlib could not compress the pixels"));
  }
  packed.resize(packedSize);

  std::vector<std::uint8_t> file(kSignature.begin(), kSignature.end());
  std::vector<std::uint8_t> header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  // 8 bits per sample, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", packed);
  putChunk(file, "IEND", {});
  return file;
}

}  // namespace host
