// ConOut's text on the screen, as a boot menu draws it: colours, cursor
// moves, the box-drawing and block characters, scrolling, and the image's own
// drawing layered with the text. One scenario per argument:
//   text    yellow on blue cleared, a boxed word at (2,1), blocks at (0,3) in light gray on black
//   scroll  35 numbered lines on the 100x31 screen, so that the first five scroll away
//   layers  a red Blt rectangle with text written over it, and text with a green Blt over it
// The cursor is hidden first, so that the cells show the glyphs alone; with
// "cursor" after the scenario it stays shown.
#include "Scenario.h"

#include <Protocol/GraphicsOutput.h>
#include <Protocol/ShellParameters.h>

namespace {

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* gOut;

void Write(const CHAR16* Text) { gOut->OutputString(gOut, (CHAR16*)Text); }

void At(UINTN Column, UINTN Row, const CHAR16* Text) {
  gOut->SetCursorPosition(gOut, Column, Row);
  Write(Text);
}

BOOLEAN SecondArgumentIs(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable, const CHAR16* Word) {
  EFI_SHELL_PARAMETERS_PROTOCOL* Parameters = nullptr;
  if (SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID**)&Parameters) !=
          EFI_SUCCESS ||
      Parameters->Argc < 3) {
    return FALSE;
  }
  return Is(Parameters->Argv[2], Word);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gOut = SystemTable->ConOut;
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  gOut->EnableCursor(gOut, SecondArgumentIs(ImageHandle, SystemTable, u"cursor"));
  if (Is(Name, u"text")) {
    gOut->SetAttribute(gOut, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
    gOut->ClearScreen(gOut);
    At(2, 1, u"Boot \x2554\x2550\x2557");
    gOut->SetAttribute(gOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
    At(0, 3, u"\x2588\x2591\x2592 \x2191\x2193 \x00E9");
  } else if (Is(Name, u"scroll")) {
    gOut->ClearScreen(gOut);
    CHAR16 Line[] = u"line 00\r\n";
    for (UINTN Number = 0; Number < 35; ++Number) {
      Line[5] = (CHAR16)(u'0' + Number / 10);
      Line[6] = (CHAR16)(u'0' + Number % 10);
      Write(Line);
    }
  } else if (Is(Name, u"layers")) {
    gOut->ClearScreen(gOut);
    EFI_GRAPHICS_OUTPUT_PROTOCOL* Gop = nullptr;
    SystemTable->BootServices->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID**)&Gop);
    // The text area of 100x31 cells, centred on the screen.
    const UINT32 Left = (Gop->Mode->Info->HorizontalResolution - 100 * 8) / 2;
    const UINT32 Top = (Gop->Mode->Info->VerticalResolution - 31 * 19) / 2;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red = {0, 0, 0xFF, 0};
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Green = {0, 0xFF, 0, 0};
    // Cells (0,5) to (9,6) red, then text over three of them.
    Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, Left, Top + 5 * 19, 10 * 8, 2 * 19, 0);
    At(2, 5, u"top");
    // Text, then its first two cells green.
    At(0, 8, u"under");
    Gop->Blt(Gop, &Green, EfiBltVideoFill, 0, 0, Left, Top + 8 * 19, 2 * 8, 19, 0);
  }
  return EFI_SUCCESS;
}
