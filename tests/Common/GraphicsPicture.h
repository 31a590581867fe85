// What graphicsprobe.efi draws on its 1024x768 screen, written from what each
// Blt operation means, for the tests that read the screen back in process and
// from the screenshot uefi-host writes; and how a screenshot differs from it.
#ifndef TESTS_COMMON_GRAPHICS_PICTURE_H_
#define TESTS_COMMON_GRAPHICS_PICTURE_H_

#include "Common/PngRead.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

inline std::vector<std::uint32_t> GraphicsProbePicture() {
  constexpr std::size_t kWidth = 1024;
  std::vector<std::uint32_t> screen(kWidth * 768, Rgb(0x10, 0x20, 0x30));
  const auto at = [&](std::size_t x, std::size_t y) -> std::uint32_t& { return screen[y * kWidth + x]; };
  for (std::size_t y = 20; y < 70; ++y) {
    for (std::size_t x = 10; x < 110; ++x) at(x, y) = Rgb(0xFF, 0, 0);
  }
  for (std::uint32_t i = 0; i < 12; ++i) at(200 + i % 4, 100 + i / 4) = Rgb(i * 20, 255 - i, 0x80);
  for (std::uint32_t row = 0; row < 2; ++row) {
    for (std::uint32_t column = 0; column < 3; ++column) {
      const std::uint32_t i = (3 + row) * 8 + 2 + column;
      at(300 + column, 100 + row) = Rgb(i, i * 3, i * 4);
    }
  }
  // The strip was copied 4 on over itself: its first 4 pixels stay, then it whole.
  for (std::uint32_t i = 0; i < 4; ++i) at(400 + i, 300) = at(500, 200 + i) = Rgb(0, i * 16, 0xFF);
  for (std::uint32_t i = 0; i < 16; ++i) at(404 + i, 300) = at(500, 204 + i) = Rgb(0, i * 16, 0xFF);
  for (std::size_t x = 0; x < 10; ++x) at(x, 700) = 0xFFFFFF;
  at(1023, 767) = 0xABCDEF;
  return screen;
}

// How many pixels differ, the first few of them named.
inline std::size_t PixelDifferences(const PngImage& image, const std::vector<std::uint32_t>& expected) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < expected.size() && i < image.pixels.size(); ++i) {
    if (image.pixels[i] != expected[i] && ++wrong <= 5) {
      ADD_FAILURE() << "pixel " << i % image.width << "," << i / image.width << " is " << std::hex << image.pixels[i]
                    << ", not " << expected[i];
    }
  }
  return wrong;
}

#endif
