// The glyphs the graphics console draws text with: 8x19 cells, as firmware's
// console cells are, each row a byte whose bit 7 is the leftmost pixel. The
// table is generated (scripts/make-console-font) from fonts of Debian's
// console-setup-linux, whose licence GraphicsConsoleFont.cpp carries.
#ifndef HOST_FIRMWARE_GRAPHICS_CONSOLE_FONT_H_
#define HOST_FIRMWARE_GRAPHICS_CONSOLE_FONT_H_

#include <Uefi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace host::fw {

inline constexpr unsigned kGlyphWidth = 8;
inline constexpr unsigned kGlyphHeight = 19;

struct ConsoleGlyph {
  CHAR16 code;
  std::uint8_t rows[kGlyphHeight];
};

// By code, ascending.
extern const ConsoleGlyph kConsoleGlyphs[];
extern const std::size_t kConsoleGlyphCount;

// The glyph of `unit`; null for one the font lacks.
inline const ConsoleGlyph* findGlyph(CHAR16 unit) {
  const std::span<const ConsoleGlyph> glyphs(kConsoleGlyphs, kConsoleGlyphCount);
  const auto found = std::ranges::lower_bound(glyphs, unit, {}, &ConsoleGlyph::code);
  return found != glyphs.end() && found->code == unit ? &*found : nullptr;
}

// What the console draws for `unit`: its glyph, else the font's replacement character.
inline const ConsoleGlyph& glyphOf(CHAR16 unit) {
  if (const ConsoleGlyph* glyph = findGlyph(unit)) return *glyph;
  return *findGlyph(0xFFFD);
}

}  // namespace host::fw

#endif
