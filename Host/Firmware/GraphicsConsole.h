// The graphics console: ConOut's text drawn into the framebuffer, as firmware
// draws its console on a screen. The text area is the text mode's cells of
// 8x19 pixels (GraphicsConsoleFont.h), centred on the mode the screen is in;
// each character is drawn in its attribute's colours as it is written, the
// area scrolls up a line when text goes past its last, ClearScreen fills the
// screen with the background colour, and the cursor is a bar across the
// bottom of its cell, drawn by inverting the cell's colours there. It draws
// straight into the pixels image code sees, so the image's own drawing and
// the text layer as they were drawn, whichever came last showing.
#ifndef HOST_FIRMWARE_GRAPHICS_CONSOLE_H_
#define HOST_FIRMWARE_GRAPHICS_CONSOLE_H_

#include "Firmware/Console.h"
#include "Firmware/Graphics.h"

#include <Protocol/SimpleTextOut.h>
#include <Uefi.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace host::fw {

// The colours of the sixteen console colours, as 0xRRGGBB: the PC's text palette.
inline constexpr std::uint32_t kConsoleColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class GraphicsConsole {
 public:
  explicit GraphicsConsole(Graphics& screen) : screen_(screen) {}

  // `text` written at the cursor `mode` shows (before the write moves it), on a text screen of `size`.
  void write(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, std::u16string_view text);
  // After a member that set the attribute, moved, showed or hid the cursor, or (`cleared`) cleared the screen.
  void follow(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, bool cleared);

  // A line's console goes on where the line before left the shared screen: its cursor, colours and bar.
  void resume(EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size);

  // Whether the screen, in the mode it is in, holds every cell of a text screen of `size`.
  bool holds(TextMode size) const;

  // Where the text area's top left pixel lies on the screen in its mode, for `size`.
  static std::pair<UINT32, UINT32> origin(GraphicsMode screen, TextMode size);

 private:
  struct Cursor {
    UINT32 x, y;  // the cell's top left pixel
    std::uint32_t mask;
    std::uint32_t modeSets;  // the screen's, when it was drawn
  };

  void drawCell(UINTN column, UINTN row, TextMode size, CHAR16 unit, INT32 attribute);
  void scroll(TextMode size, INT32 attribute);
  void fill(UINT32 x, UINT32 y, UINT32 width, UINT32 height, std::uint32_t colour);
  void invertBar(const Cursor& bar);
  // Into the screen's header, for the next line's console.
  void keep(UINTN column, UINTN row, INT32 attribute);
  void hideCursor();
  void showCursor(const EFI_SIMPLE_TEXT_OUTPUT_MODE& mode, TextMode size, UINTN column, UINTN row);

  Graphics& screen_;
  std::optional<Cursor> cursor_;  // drawn on the screen now
};

}  // namespace host::fw

#endif
