// Reads a PNG file of 8-bit RGB or RGBA as the tests need to compare its
// pixels: every chunk's CRC checked, the image data inflated with zlib and
// each row unfiltered by its filter type, whichever of the five it is. The
// error says what is wrong with the file.
#ifndef TESTS_COMMON_PNG_READ_H_
#define TESTS_COMMON_PNG_READ_H_

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Loads the whole file into memory and walks its chunks from offset 8, collecting the header's
// fields and the compressed bytes until IEND. Only then is the data inflated into one buffer,
// where each row is unfiltered in place against the finished row above it and its pixels are
// packed. The first problem met ends the read with its message.
struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

inline std::expected<PngImage, std::string> ReadPng(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  // PNG numbers are big-endian. Widening each byte first keeps the shift by 24 unsigned.
  const auto word = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return std::unexpected("no PNG signature");
  PngImage image;
  unsigned channels = 0;
  std::vector<std::uint8_t> packed;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (at + 12 > bytes.size()) return std::unexpected("a chunk runs past the end of the file");
    const std::uint32_t length = word(at);
    // The check above makes the subtraction safe from wrapping, and no sum with a huge length is
    // formed.
    if (length > bytes.size() - at - 12) return std::unexpected("a chunk runs past the end of the file");
    const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
    const std::uint8_t* data = bytes.data() + at + 8;
    // The CRC covers the type and the data, not the length field.
    if (crc32(0, bytes.data() + at + 4, length + 4) != word(at + 8 + length)) return std::unexpected(type + "'s CRC");
    if (type == "IHDR") {
      image.width = word(at + 8);
      image.height = word(at + 12);
      // The length is tested first, so shorter data is not indexed here.
      if (length != 13 || data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
        return std::unexpected("not an 8-bit RGB image without interlacing");
      }
      channels = data[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // One zlib stream may be split between chunks at any byte, so the pieces are joined before
      // inflating.
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (channels == 0 || image.width == 0 || image.height == 0) return std::unexpected("no IHDR");
  const std::size_t rowBytes = std::size_t{image.width} * channels;
  // Each row is led by its filter byte: 2x2 RGB takes (6 + 1) * 2 = 14 bytes.
  std::vector<std::uint8_t> rows((rowBytes + 1) * image.height);
  uLongf size = rows.size();
  if (uncompress(rows.data(), &size, packed.data(), packed.size()) != Z_OK || size != rows.size()) {
    return std::unexpected("the image data does not inflate to its rows");
  }
  std::vector<std::uint8_t> previous(rowBytes, 0);
  image.pixels.reserve(std::size_t{image.width} * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = rows[y * (rowBytes + 1)];
    std::uint8_t* row = rows.data() + y * (rowBytes + 1) + 1;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // The same channel of the pixel before, already unfiltered; left of the first pixel counts
      // as 0.
      const int left = i >= channels ? row[i - channels] : 0;
      const int up = previous[i];
      const int upLeft = i >= channels ? previous[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: {
          // With left 10, up 20 and upLeft 12, p is 18 and the distances 8, 2 and 6, so up is
          // chosen. Ties prefer left, then up.
          const int p = left + up - upLeft;
          const int toLeft = std::abs(p - left), toUp = std::abs(p - up), toUpLeft = std::abs(p - upLeft);
          predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
          break;
        }
        default: return std::unexpected("row " + std::to_string(y) + " has filter type " + std::to_string(filter));
      }
      // The sum wraps modulo 256: 250 + 10 gives 4.
      row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* pixel = row + std::size_t{x} * channels;
      // Alpha, when present, is dropped.
      image.pixels.push_back(std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2]);
    }
    previous.assign(row, row + rowBytes);
  }
  return image;
}

#endif
