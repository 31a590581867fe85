// What graphicsprobe.efi draws on its 1024x768 screen, written from what each
// Blt operation means, for the tests that read the screen back in process and
// from the screenshot uefi-host writes; and how a screenshot differs from it.
#ifndef TESTS_COMMON_GRAPHICS_PICTURE_H_
#define TESTS_COMMON_GRAPHICS_PICTURE_H_

#include "Common/PngRead.h"
#include "Firmware/GraphicsConsoleFont.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// `picture` (1024 pixels wide) with the lines graphicsprobe.efi wrote after
// it filled the screen drawn over it, as the graphics console draws them in
// light gray on black on its 100x31 text area centred on the screen, and the
// cursor's bar after them where it is shown. `output` is all that was written
// on ConOut from the probe's first line on, which stood on the text area's top
// row, each line ending in CR LF.
inline std::vector<std::uint32_t> WithProbeText(std::vector<std::uint32_t> picture, std::string_view output,
                                                bool cursorShown = true) {
  constexpr std::size_t kWidth = 1024;
  constexpr std::size_t kLeft = (1024 - 100 * host::fw::kGlyphWidth) / 2;
  constexpr std::size_t kTop = (768 - 31 * host::fw::kGlyphHeight) / 2;
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = output.find("\r\n")) != std::string_view::npos; output.remove_prefix(end + 2)) {
    lines.push_back(output.substr(0, end));
  }
  std::size_t row = 0;
  while (row < lines.size() && !lines[row].starts_with("VideoFill(screen)")) ++row;
  EXPECT_LT(row, lines.size()) << "the probe filled the screen";
  const auto cell = [&](std::size_t column, std::size_t line, std::size_t y) -> std::uint32_t* {
    return &picture[(kTop + line * host::fw::kGlyphHeight + y) * kWidth + kLeft + column * host::fw::kGlyphWidth];
  };
  for (; row < lines.size(); ++row) {
    for (std::size_t column = 0; column < lines[row].size(); ++column) {
      const host::fw::ConsoleGlyph& glyph = host::fw::glyphOf(static_cast<unsigned char>(lines[row][column]));
      for (std::size_t y = 0; y < host::fw::kGlyphHeight; ++y) {
        for (std::size_t bit = 0; bit < host::fw::kGlyphWidth; ++bit) {
          cell(column, row, y)[bit] = (glyph.rows[y] & (0x80 >> bit)) ? 0xAAAAAA : 0x000000;
        }
      }
    }
  }
  for (std::size_t y = host::fw::kGlyphHeight - 2; cursorShown && y < host::fw::kGlyphHeight; ++y) {
    for (std::size_t bit = 0; bit < host::fw::kGlyphWidth; ++bit) cell(0, row, y)[bit] ^= 0xAAAAAA;
  }
  return picture;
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
