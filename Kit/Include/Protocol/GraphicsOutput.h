// EFI_GRAPHICS_OUTPUT_PROTOCOL: the screen's modes, its linear framebuffer and
// the block transfers (Blt) between the screen and image memory.
#ifndef KIT_PROTOCOL_GRAPHICS_OUTPUT_H_
#define KIT_PROTOCOL_GRAPHICS_OUTPUT_H_

#include <Uefi/UefiBaseType.h>

// Describes how an image finds a display mode, selects it and draws. QueryMode reports on a mode
// by number and SetMode switches to it, after which the protocol's Mode structure describes the
// current screen. Pixels then go through Blt, or straight to the framebuffer when the pixel format
// allows it.
#define EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID \
  {0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A}}

typedef struct _EFI_GRAPHICS_OUTPUT_PROTOCOL EFI_GRAPHICS_OUTPUT_PROTOCOL;

// These masks carry meaning only when PixelFormat is PixelBitMask; the two 8-bit formats fix the
// position of each colour themselves.
typedef struct {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
} EFI_PIXEL_BITMASK;

typedef enum {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  // There is no linear framebuffer to write in this format, so drawing has to go through Blt.
  PixelBltOnly,
  PixelFormatMax
} EFI_GRAPHICS_PIXEL_FORMAT;

typedef struct {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK PixelInformation;
  // Can exceed HorizontalResolution, so rows must be stepped by this value. With 1376 pixels per
  // line, the 32-bit pixel at x 10, y 2 is at index 2 * 1376 + 10 = 2762.
  UINT32 PixelsPerScanLine;
} EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

typedef struct {
  UINT32 MaxMode;
  UINT32 Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
} EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE;

// Blue is the lowest byte, so a pixel read as a little-endian UINT32 is 0x00RRGGBB, whatever
// format the framebuffer has.
typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

typedef enum {
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  EfiBltVideoToVideo,
  EfiGraphicsOutputBltOperationMax
} EFI_GRAPHICS_OUTPUT_BLT_OPERATION;

typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE)(
    IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber, OUT UINTN *SizeOfInfo,
    OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                  IN UINT32 ModeNumber);
// Delta is the length in bytes of one row of BltBuffer, not a count of pixels. Zero means that the
// rows are exactly Width pixels long.
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT)(
    IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
    IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, IN UINTN SourceX, IN UINTN SourceY,
    IN UINTN DestinationX, IN UINTN DestinationY, IN UINTN Width, IN UINTN Height, IN UINTN Delta);

struct _EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE QueryMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode;
};

static_assert(sizeof(EFI_GRAPHICS_PIXEL_FORMAT) == 4 && sizeof(EFI_GRAPHICS_OUTPUT_BLT_OPERATION) == 4,
              "enums are 32 bits");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36, "GRAPHICS_OUTPUT_MODE_INFORMATION layout");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelsPerScanLine) == 32, "PixelsPerScanLine");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase) == EFI_BY_WIDTH(16, 24),
              "FrameBufferBase");
// On IA32 the members end at 28, and the 8-byte alignment of FrameBufferBase rounds the size up to
// 32.
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == EFI_BY_WIDTH(32, 40), "GRAPHICS_OUTPUT_PROTOCOL_MODE layout");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4, "GRAPHICS_OUTPUT_BLT_PIXEL layout");
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode) == EFI_BY_WIDTH(12, 24), "Mode slot");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL) == EFI_BY_WIDTH(16, 32), "GRAPHICS_OUTPUT_PROTOCOL layout");

inline EFI_GUID gEfiGraphicsOutputProtocolGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;

#endif
