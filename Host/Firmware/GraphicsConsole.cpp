/*
 * Draws console text as glyph cells straight into the framebuffer of a Graphics object, with the
 * cursor as an inverted bar. write() and follow() take the same path: hideCursor() removes the
 * bar, the pixels change, showCursor() draws a new bar, and keep() records the position, colours
 * and bar in the screen's header. The bar has to go first, because inverting restores only pixels
 * that have not changed since. Both read the cursor from the Mode they are given and leave that
 * Mode as it is. resume() goes the other way, from a shared screen's header into the Mode and the
 * remembered bar.
 */
#include "Firmware/GraphicsConsole.h"

#include "Firmware/GraphicsConsoleFont.h"

#include <algorithm>
#include <cstring>

namespace host::fw {
namespace {

// The bottom rows of a cell that the cursor's bar covers.
constexpr UINT32 kCursorRows = 2;

// The low four bits choose the ink and the next three the paper, so 0x1F is white on blue. The
// masks also keep any attribute inside the table.
std::uint32_t foreground(INT32 attribute) { return kConsoleColours[attribute & 0x0F]; }
std::uint32_t background(INT32 attribute) { return kConsoleColours[(attribute >> 4) & 0x07]; }

// The cursor a Mode shows, on the text screen: image code can write Mode, so
// a place off the screen is taken as its nearest edge.
std::pair<UINTN, UINTN> cursorOf(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size) {
  // On 80 columns, -5 becomes 0 and 100 becomes 79. The text screen must have at least one cell,
  // or the upper bound falls below the lower; write() and follow() return before this when it has
  // none.
  const auto column = static_cast<UINTN>(std::clamp<INT32>(mode.CursorColumn, 0, static_cast<INT32>(size.columns) - 1));
  const auto row = static_cast<UINTN>(std::clamp<INT32>(mode.CursorRow, 0, static_cast<INT32>(size.rows) - 1));
  return {column, row};
}

}  // namespace

// 80x25 cells take 640x475 pixels, which on 800x600 puts the corner at (80, 62). A text area
// larger than the screen starts at 0, where the unsigned subtraction would have wrapped.
std::pair<UINT32, UINT32> GraphicsConsole::origin(GraphicsMode screen, TextMode size) {
  const auto width = static_cast<UINT32>(size.columns * kGlyphWidth);
  const auto height = static_cast<UINT32>(size.rows * kGlyphHeight);
  return {screen.width > width ? (screen.width - width) / 2 : 0,
          screen.height > height ? (screen.height - height) / 2 : 0};
}

bool GraphicsConsole::holds(TextMode size) const {
  const GraphicsMode mode = screen_.current();
  return size.columns * kGlyphWidth <= mode.width && size.rows * kGlyphHeight <= mode.height;
}

void GraphicsConsole::fill(UINT32 x, UINT32 y, UINT32 width, UINT32 height, std::uint32_t colour) {
  const GraphicsMode mode = screen_.current();
  // A start off the screen returns first, so the subtractions that clip the size cannot wrap.
  if (x >= mode.width || y >= mode.height) return;
  width = std::min(width, mode.width - x);
  height = std::min(height, mode.height - y);
  std::uint32_t* const pixels = screen_.pixels();
  for (UINT32 line = 0; line < height; ++line) {
    std::fill_n(pixels + std::size_t{y + line} * mode.width + x, width, colour);
  }
}

void GraphicsConsole::drawCell(UINTN column, UINTN row, TextMode size, CHAR16 unit, INT32 attribute) {
  const GraphicsMode mode = screen_.current();
  const auto [left, top] = origin(mode, size);
  const auto x = static_cast<UINT32>(left + column * kGlyphWidth);
  const auto y = static_cast<UINT32>(top + row * kGlyphHeight);
  // A cell the screen cannot hold whole is not drawn: the text mode is larger than the screen's.
  if (x + kGlyphWidth > mode.width || y + kGlyphHeight > mode.height) return;
  const ConsoleGlyph& glyph = glyphOf(unit);
  const std::uint32_t ink = foreground(attribute);
  const std::uint32_t paper = background(attribute);
  std::uint32_t* at = screen_.pixels() + std::size_t{y} * mode.width + x;
  for (const std::uint8_t bits : glyph.rows) {
    // The highest bit is the leftmost pixel: 0xC0 inks the first two. Paper is written as well as
    // ink, so the old character needs no clearing.
    for (UINT32 bit = 0; bit < kGlyphWidth; ++bit) at[bit] = (bits & (0x80 >> bit)) ? ink : paper;
    at += mode.width;
  }
}

void GraphicsConsole::scroll(TextMode size, INT32 attribute) {
  const GraphicsMode mode = screen_.current();
  const auto [left, top] = origin(mode, size);
  const auto width = std::min<UINT32>(static_cast<UINT32>(size.columns * kGlyphWidth), mode.width - left);
  const auto height = std::min<UINT32>(static_cast<UINT32>(size.rows * kGlyphHeight), mode.height - top);
  // With a single line or less there is nothing to move up, only to blank.
  if (height <= kGlyphHeight) return fill(left, top, width, height, background(attribute));
  std::uint32_t* const pixels = screen_.pixels();
  // Goes from the top down, so each row is read before it is overwritten. An area 475 pixels high
  // moves 456 rows up by 19, and the fill below blanks the last 19.
  for (UINT32 line = 0; line + kGlyphHeight < height; ++line) {
    std::memmove(pixels + std::size_t{top + line} * mode.width + left,
                 pixels + std::size_t{top + line + kGlyphHeight} * mode.width + left, width * sizeof(std::uint32_t));
  }
  fill(left, top + height - kGlyphHeight, width, kGlyphHeight, background(attribute));
}

// Inverting twice gives back the same pixels, so this one function both draws and removes the bar.
// A bar refused here is refused both times.
void GraphicsConsole::invertBar(const Cursor& bar) {
  const GraphicsMode mode = screen_.current();
  // A bar the header placed anywhere: only one whose cell lies on the screen is drawn.
  if (mode.width < kGlyphWidth || mode.height < kGlyphHeight || bar.x > mode.width - kGlyphWidth ||
      bar.y > mode.height - kGlyphHeight) {
    return;
  }
  for (UINT32 line = kGlyphHeight - kCursorRows; line < kGlyphHeight; ++line) {
    std::uint32_t* at = screen_.pixels() + std::size_t{bar.y + line} * mode.width + bar.x;
    for (UINT32 bit = 0; bit < kGlyphWidth; ++bit) at[bit] ^= bar.mask;
  }
}

void GraphicsConsole::hideCursor() {
  // A mode set since it was drawn has cleared the screen, bar and all.
  if (cursor_ && cursor_->modeSets == screen_.modeSets()) invertBar(*cursor_);
  cursor_.reset();
  // Cleared even when no bar was drawn; keep() sets it again only if showCursor() has made a new
  // one.
  screen_.header().cursorShown = 0;
}

// Called after showCursor(), since it copies the bar from `cursor_`. The text position is in
// cells, the bar's in pixels.
void GraphicsConsole::keep(UINTN column, UINTN row, INT32 attribute) {
  SharedScreenHeader& header = screen_.header();
  header.textColumn = static_cast<std::uint32_t>(column);
  header.textRow = static_cast<std::uint32_t>(row);
  header.textAttribute = static_cast<std::uint32_t>(attribute);
  if (cursor_) {
    header.cursorShown = 1;
    header.cursorX = cursor_->x;
    header.cursorY = cursor_->y;
    header.cursorMask = cursor_->mask;
  }
}

void GraphicsConsole::resume(EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size) {
  if (!screen_.shared() || !screen_.pixels()) return;
  // The header is image code's to write as much as the pixels: taken as far as it makes sense.
  const SharedScreenHeader& header = screen_.header();
  mode.CursorColumn = static_cast<INT32>(std::min<std::uint64_t>(header.textColumn, size.columns - 1));
  mode.CursorRow = static_cast<INT32>(std::min<std::uint64_t>(header.textRow, size.rows - 1));
  // 0x7F keeps just the seven bits that foreground() and background() use.
  mode.Attribute = static_cast<INT32>(header.textAttribute & 0x7F);
  cursor_.reset();
  // The bar is stamped with this screen's present count of mode sets, so the next hideCursor()
  // takes it as still drawn and inverts it away. Its position needs no check here because
  // invertBar() makes one.
  if (header.cursorShown == 1) cursor_ = Cursor{header.cursorX, header.cursorY, header.cursorMask, screen_.modeSets()};
}

void GraphicsConsole::showCursor(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, UINTN column, UINTN row) {
  if (!mode.CursorVisible) return;
  const auto [left, top] = origin(screen_.current(), size);
  // The mask is ink XOR paper, which swaps the two: 0xAAAAAA on 0x0000AA gives 0xAAAA00, and
  // applying that to either colour yields the other.
  cursor_ = Cursor{static_cast<UINT32>(left + column * kGlyphWidth), static_cast<UINT32>(top + row * kGlyphHeight),
                   foreground(mode.Attribute) ^ background(mode.Attribute), screen_.modeSets()};
  invertBar(*cursor_);
}

void GraphicsConsole::write(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, std::u16string_view text) {
  if (!screen_.pixels() || size.columns == 0 || size.rows == 0) return;
  hideCursor();
  auto [column, row] = cursorOf(mode, size);
  const auto newLine = [&] {
    // A line feed keeps the column; only a carriage return or a wrap goes back to 0. On the last
    // row the text moves up instead of the cursor down.
    if (row + 1 < size.rows) {
      ++row;
    } else {
      scroll(size, mode.Attribute);
    }
  };
  for (const CHAR16 unit : text) {
    if (unit == u'\r') {
      column = 0;
    } else if (unit == u'\n') {
      newLine();
    } else if (unit == u'\b') {
      // Backspace only moves, erasing nothing, and stops at the left edge instead of going up a
      // row.
      if (column > 0) --column;
    } else {
      drawCell(column, row, size, unit, mode.Attribute);
      // The wrap happens at once, not at the next character: filling the last cell of the bottom
      // row already scrolls.
      if (++column == size.columns) {
        column = 0;
        newLine();
      }
    }
  }
  showCursor(mode, size, column, row);
  keep(column, row, mode.Attribute);
}

void GraphicsConsole::follow(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, bool cleared) {
  if (!screen_.pixels() || size.columns == 0 || size.rows == 0) return;
  hideCursor();
  if (cleared) {
    const GraphicsMode screen = screen_.current();
    // Fills the whole screen, not just the text area, so the margins around centred text take the
    // background colour too.
    fill(0, 0, screen.width, screen.height, background(mode.Attribute));
  }
  const auto [column, row] = cursorOf(mode, size);
  showCursor(mode, size, column, row);
  keep(column, row, mode.Attribute);
}

}  // namespace host::fw
