// The screen as a boot loader's menu uses it: the modes QueryMode lists, the
// framebuffer where the memory map lists it, a mode set, then a picture drawn
// with each Blt operation and by writing the framebuffer directly, which the
// test compares pixel by pixel. With the argument "keep" it only checks that
// the mode and pixels a run before left are still there, and draws nothing;
// with "reset" it ends the run once it has drawn, as a boot manager's entry
// that shuts the machine down.
#include "Probe.h"

#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>

namespace {

EFI_BOOT_SERVICES* gBs;
UINT8 gMap[32768];

constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(UINT8 Red, UINT8 Green, UINT8 Blue) { return {Blue, Green, Red, 0}; }

// The memory map's descriptor that holds the address, or null.
const EFI_MEMORY_DESCRIPTOR* Holding(UINT64 Address) {
  UINTN Size = sizeof(gMap);
  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  if (gBs->GetMemoryMap(&Size, (EFI_MEMORY_DESCRIPTOR*)gMap, &Key, &DescriptorSize, &Version) != EFI_SUCCESS) {
    return nullptr;
  }
  for (UINTN At = 0; At + DescriptorSize <= Size; At += DescriptorSize) {
    const EFI_MEMORY_DESCRIPTOR* D = (const EFI_MEMORY_DESCRIPTOR*)(gMap + At);
    if (Address >= D->PhysicalStart && Address - D->PhysicalStart < D->NumberOfPages * EFI_PAGE_SIZE) return D;
  }
  return nullptr;
}

BOOLEAN SamePixels(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* A, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* B, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (A[Index].Red != B[Index].Red || A[Index].Green != B[Index].Green || A[Index].Blue != B[Index].Blue)
      return FALSE;
  }
  return TRUE;
}

// Whether the command line (or the options a boot manager passed) holds `Word`.
BOOLEAN Given(EFI_HANDLE ImageHandle, const CHAR16* Word) {
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  if (gBs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Loaded) != EFI_SUCCESS) return FALSE;
  const CHAR16* Options = (const CHAR16*)Loaded->LoadOptions;
  const UINTN Units = Options == nullptr ? 0 : Loaded->LoadOptionsSize / 2;
  UINTN Length = 0;
  while (Word[Length] != 0) ++Length;
  for (UINTN At = 0; At + Length <= Units; ++At) {
    UINTN Same = 0;
    while (Same < Length && Options[At + Same] == Word[Same]) ++Same;
    if (Same == Length) return TRUE;
  }
  return FALSE;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Say(SystemTable);
  gBs = SystemTable->BootServices;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* Gop = nullptr;
  EFI_STATUS Status = gBs->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID**)&Gop);
  Say.Step(u"LocateProtocol", Status).End();
  if (Status != EFI_SUCCESS) return Status;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* OnConsole = nullptr;
  Status = gBs->HandleProtocol(SystemTable->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, (VOID**)&OnConsole);
  Say.Step(u"on ConsoleOutHandle", Status).Text(u" the same ").Yes(OnConsole == Gop).End();

  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode = Gop->Mode;
  if (Given(ImageHandle, u"keep")) {
    const UINT32* Frame = (const UINT32*)(UINTN)Mode->FrameBufferBase;
    const UINT32 Width = Mode->Info->PixelsPerScanLine;
    Say.Text(u"kept mode ")
        .Dec(Mode->Info->HorizontalResolution)
        .Text(u"x")
        .Dec(Mode->Info->VerticalResolution)
        .Text(u" pixel ")
        .Hex(Frame[767 * Width + 1023] & 0xFFFFFF)
        .End();
    return EFI_SUCCESS;
  }
  Say.Text(u"MaxMode ")
      .Dec(Mode->MaxMode)
      .Text(u" Mode ")
      .Dec(Mode->Mode)
      .Text(u" SizeOfInfo ")
      .Dec((UINT32)Mode->SizeOfInfo)
      .End();
  UINT32 Wanted = Mode->MaxMode;
  for (UINT32 Number = 0; Number <= Mode->MaxMode; ++Number) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info = nullptr;
    Status = Gop->QueryMode(Gop, Number, &Size, &Info);
    Say.Text(u"QueryMode(").Dec(Number).Text(u") ").Status(Status);
    if (Status == EFI_SUCCESS) {
      Say.Space()
          .Dec(Info->HorizontalResolution)
          .Text(u"x")
          .Dec(Info->VerticalResolution)
          .Text(u" format ")
          .Dec(Info->PixelFormat)
          .Text(u" scan line ")
          .Dec(Info->PixelsPerScanLine)
          .Text(u" size ")
          .Dec((UINT32)Size);
      if (Info->HorizontalResolution == 1024 && Info->VerticalResolution == 768) Wanted = Number;
      gBs->FreePool(Info);
    }
    Say.End();
  }
  const EFI_MEMORY_DESCRIPTOR* Region = Holding(Mode->FrameBufferBase);
  Say.Text(u"framebuffer in the map ").Yes(Region != nullptr);
  if (Region != nullptr) {
    Say.Text(u" type ")
        .Dec(Region->Type)
        .Text(u" attribute ")
        .Hex0x(Region->Attribute)
        .Text(u" holds the largest mode ")
        .Yes(Region->PhysicalStart + Region->NumberOfPages * EFI_PAGE_SIZE - Mode->FrameBufferBase >= 1920 * 1080 * 4);
  }
  Say.End();
  EFI_PHYSICAL_ADDRESS Claim = Mode->FrameBufferBase;
  Say.Step(u"AllocatePages(AllocateAddress, FrameBufferBase)",
           gBs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &Claim))
      .End();

  Say.Step(u"SetMode(MaxMode)", Gop->SetMode(Gop, Mode->MaxMode)).End();
  Status = Gop->SetMode(Gop, Wanted);
  Say.Step(u"SetMode(1024x768)", Status)
      .Text(u" Mode is it ")
      .Yes(Mode->Mode == Wanted)
      .Space()
      .Dec(Mode->Info->HorizontalResolution)
      .Text(u"x")
      .Dec(Mode->Info->VerticalResolution)
      .Text(u" FrameBufferSize ")
      .Dec((UINT32)Mode->FrameBufferSize)
      .End();
  if (Status != EFI_SUCCESS) return Status;
  UINT32* Frame = (UINT32*)(UINTN)Mode->FrameBufferBase;
  Say.Text(u"cleared to black ").Yes(Frame[0] == 0 && Frame[1024 * 768 - 1] == 0).End();

  // The background, and a rectangle over it.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill = Pixel(0x10, 0x20, 0x30);
  Say.Step(u"VideoFill(screen)", Gop->Blt(Gop, &Fill, EfiBltVideoFill, 0, 0, 0, 0, 1024, 768, 0)).End();
  Fill = Pixel(0xFF, 0, 0);
  Say.Step(u"VideoFill(10,20 100x50)", Gop->Blt(Gop, &Fill, EfiBltVideoFill, 77, 77, 10, 20, 100, 50, 0)).End();

  // A whole buffer of 4x3, then a 3x2 part of an 8x8 one.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Small[12];
  for (UINT8 Index = 0; Index < 12; ++Index) Small[Index] = Pixel((UINT8)(Index * 20), (UINT8)(255 - Index), 0x80);
  Say.Step(u"BufferToVideo(4x3 to 200,100)", Gop->Blt(Gop, Small, EfiBltBufferToVideo, 0, 0, 200, 100, 4, 3, 0)).End();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Square[64];
  for (UINT8 Index = 0; Index < 64; ++Index) Square[Index] = Pixel(Index, (UINT8)(Index * 3), (UINT8)(Index * 4));
  Say.Step(u"BufferToVideo(2,3 3x2 of 8x8 to 300,100)",
           Gop->Blt(Gop, Square, EfiBltBufferToVideo, 2, 3, 300, 100, 3, 2, 8 * sizeof(Square[0])))
      .End();

  // Overlapping copies, along a row and down a column.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Strip[16];
  for (UINT8 Index = 0; Index < 16; ++Index) Strip[Index] = Pixel(0, (UINT8)(Index * 16), 0xFF);
  Gop->Blt(Gop, Strip, EfiBltBufferToVideo, 0, 0, 400, 300, 16, 1, 0);
  Say.Step(u"VideoToVideo(row right by 4)", Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 400, 300, 404, 300, 16, 1, 0))
      .End();
  Gop->Blt(Gop, Strip, EfiBltBufferToVideo, 0, 0, 500, 200, 1, 16, sizeof(Strip[0]));
  Say.Step(u"VideoToVideo(column down by 4)", Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 500, 200, 500, 204, 1, 16, 0))
      .End();

  // Read back into the middle of a 6x5 buffer.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back[30] = {};
  Status = Gop->Blt(Gop, Back, EfiBltVideoToBltBuffer, 200, 100, 1, 1, 4, 3, 6 * sizeof(Back[0]));
  BOOLEAN Same = TRUE;
  for (UINTN Row = 0; Row < 3; ++Row) Same = Same && SamePixels(&Back[(Row + 1) * 6 + 1], &Small[Row * 4], 4);
  Say.Step(u"VideoToBltBuffer(200,100 4x3 to 1,1 of 6x5)", Status)
      .Text(u" the same ")
      .Yes(Same)
      .Text(u" around untouched ")
      .Yes(Back[0].Red == 0 && Back[5].Red == 0 && Back[29].Red == 0)
      .End();

  // The framebuffer written directly: the last pixel, and a white row.
  Frame[767 * 1024 + 1023] = 0x00ABCDEF;
  for (UINTN X = 0; X < 10; ++X) Frame[700 * 1024 + X] = 0x00FFFFFF;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Read = {};
  Status = Gop->Blt(Gop, &Read, EfiBltVideoToBltBuffer, 1023, 767, 0, 0, 1, 1, 0);
  Say.Step(u"VideoToBltBuffer(the last pixel)", Status)
      .Space()
      .Hex(Read.Red)
      .Space()
      .Hex(Read.Green)
      .Space()
      .Hex(Read.Blue)
      .End();
  if (Given(ImageHandle, u"reset"))
    SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
