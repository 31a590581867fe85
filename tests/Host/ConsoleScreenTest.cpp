// ConOut's text on the screen (the graphics console), as --screenshot saves
// it: a test image writes known text in known colours, and each glyph cell
// of the PNG file, decoded here, is compared with the font's glyph, the rest
// of the screen with what cleared it. The text area is 100x31 cells of 8x19
// pixels, centred on the 800x600 screen: 5 rows of pixels above it.
#include "Common/GraphicsPicture.h"
#include "Common/PngRead.h"
#include "Common/ScratchFolder.h"
#include "Common/UefiHostRun.h"
#include "Firmware/GraphicsConsoleFont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kTop = 5;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kBlue = 0x0000AA;
constexpr std::uint32_t kLightGray = 0xAAAAAA;
constexpr std::uint32_t kYellow = 0xFFFF55;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;

// The screen a test expects, drawn from the font's table.
struct Picture {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(std::size_t{kWidth} * kHeight, kBlack);

  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, std::uint32_t colour) {
    for (std::uint32_t row = y; row < y + height; ++row) {
      for (std::uint32_t column = x; column < x + width; ++column) pixels[std::size_t{row} * kWidth + column] = colour;
    }
  }
  void text(unsigned column, unsigned row, std::u16string_view text, std::uint32_t ink, std::uint32_t paper) {
    for (const char16_t unit : text) {
      const host::fw::ConsoleGlyph* glyph = host::fw::findGlyph(unit);
      ASSERT_NE(glyph, nullptr) << "the font has U+" << std::hex << unsigned{unit};
      for (unsigned line = 0; line < host::fw::kGlyphHeight; ++line) {
        for (unsigned bit = 0; bit < host::fw::kGlyphWidth; ++bit) {
          pixels[std::size_t{kTop + row * host::fw::kGlyphHeight + line} * kWidth + column * host::fw::kGlyphWidth +
                 bit] = (glyph->rows[line] & (0x80 >> bit)) ? ink : paper;
        }
      }
      ++column;
    }
  }
  // A cell's bottom two rows inverted in `mask`, as the cursor shows.
  void cursor(unsigned column, unsigned row, std::uint32_t mask) {
    for (unsigned line = host::fw::kGlyphHeight - 2; line < host::fw::kGlyphHeight; ++line) {
      for (unsigned bit = 0; bit < host::fw::kGlyphWidth; ++bit) {
        pixels[std::size_t{kTop + row * host::fw::kGlyphHeight + line} * kWidth + column * host::fw::kGlyphWidth +
               bit] ^= mask;
      }
    }
  }
};

Picture Boxed() {
  Picture picture;
  picture.fill(0, 0, kWidth, kHeight, kBlue);
  picture.text(2, 1, u"Boot \x2554\x2550\x2557", kYellow, kBlue);
  picture.text(0, 3, u"\x2588\x2591\x2592 \x2191\x2193 \x00E9", kLightGray, kBlack);
  return picture;
}

Picture Scrolled() {
  Picture picture;
  for (unsigned row = 0; row < 30; ++row) {
    const unsigned number = row + 5;
    const std::u16string line =
        u"line " + std::u16string(1, char16_t(u'0' + number / 10)) + std::u16string(1, char16_t(u'0' + number % 10));
    picture.text(0, row, line, kLightGray, kBlack);
  }
  return picture;
}

Picture Layered() {
  Picture picture;
  picture.fill(0, kTop + 5 * 19, 10 * 8, 2 * 19, kRed);
  picture.text(2, 5, u"top", kLightGray, kBlack);
  picture.text(0, 8, u"under", kLightGray, kBlack);
  picture.fill(0, kTop + 8 * 19, 2 * 8, 19, kGreen);
  return picture;
}

Picture WithCursor(Picture picture, unsigned column, unsigned row, std::uint32_t mask) {
  picture.cursor(column, row, mask);
  return picture;
}

TEST(ConsoleScreen, TheScreenshotShowsConOutsTextInTheFontsGlyphsAndItsColours) {
  const ScratchFolder scratch("console-screen");
  const auto png = scratch.path() / "screen.png";
  const struct {
    const char* line;
    Picture picture;
  } cases[] = {
      {"consolescreen.efi text", Boxed()},
      // The cursor stands after the last character written, a bar in the colours inverted.
      {"consolescreen.efi text cursor", WithCursor(Boxed(), 8, 3, kLightGray ^ kBlack)},
      {"consolescreen.efi scroll", Scrolled()},
      {"consolescreen.efi layers", Layered()},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.line);
    std::filesystem::remove(png);
    const UefiHostOutcome outcome = RunUefiHostIn(scratch, std::string("--volume ") + EFI_TEST_IMAGES_DIR +
                                                               " --screenshot " + png.string() + " '" + run.line + "'");
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    const auto image = ReadPng(png);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    EXPECT_EQ(PixelDifferences(*image, run.picture.pixels), 0u);
  }
}

}  // namespace
