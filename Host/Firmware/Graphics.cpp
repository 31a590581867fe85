/*
 * Offers a sorted list of modes over one linear framebuffer, sized for the largest so that a mode
 * change needs no new mapping. The constructor lists the modes, has place() reserve and map the
 * pixels, and enters the first mode through show(), which later mode changes go through as well.
 * show() keeps this object's mode number, the screen's header and the protocol's structures in
 * step. blt() checks rectangles against this object's own mode, and buffer addresses with
 * bufferAt(), before it copies row by row. When place() fails, error() says why, the pixels stay
 * null, and setMode() and blt() refuse.
 */
#include "Firmware/Graphics.h"

#include "Firmware/GraphicsServices.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace host::fw {
namespace {

constexpr std::size_t kPixelBytes = sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);

// Widened before the multiplication, so that two 32-bit sides cannot overflow.
std::uint64_t area(const GraphicsMode& mode) { return std::uint64_t{mode.width} * mode.height; }

// Where row `y`, column `x` of a Blt buffer whose rows are `delta` bytes apart
// lies, `width` (a screen's) x `height` pixels from there ending inside the
// address space: none when they cannot (the numbers are image code's).
std::optional<std::byte*> bufferAt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINTN x, UINTN y, UINTN width, UINTN height,
                                   UINTN delta) {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t lastRow = 0;
  std::uintptr_t columns = 0;
  // `start` is the first pixel's offset and `end` grows into the address just past the last one.
  // With x 10, y 2, width 100, height 3 and delta 400, start is 840, the last row lies 800
  // further, and the end is 2040 bytes past the buffer. `height` must not be 0, and `width *
  // kPixelBytes` goes unchecked because the caller has already fitted `width` to the screen.
  if (__builtin_mul_overflow(y, delta, &start) || __builtin_mul_overflow(x, kPixelBytes, &columns) ||
      __builtin_add_overflow(start, columns, &start) || __builtin_mul_overflow(height - 1, delta, &lastRow) ||
      __builtin_add_overflow(start, lastRow, &end) || __builtin_add_overflow(end, width * kPixelBytes, &end) ||
      __builtin_add_overflow(reinterpret_cast<std::uintptr_t>(buffer), end, &end)) {
    return std::nullopt;
  }
  return reinterpret_cast<std::byte*>(buffer) + start;
}

}  // namespace

// A start of 1600x900 has 1440000 pixels, which puts it between 1280x1024 and 1920x1080, as number
// 5.
GraphicsModes graphicsModes(GraphicsMode start) {
  GraphicsModes offered{{std::begin(kStandardGraphicsModes), std::end(kStandardGraphicsModes)}, 0};
  if (std::ranges::find(offered.modes, start) == offered.modes.end()) offered.modes.push_back(start);
  std::ranges::stable_sort(offered.modes, [](const GraphicsMode& a, const GraphicsMode& b) {
    return area(a) != area(b) ? area(a) < area(b) : a.width < b.width;
  });
  // Looked up after the sort, which settles the numbers; the search succeeds because `start` was
  // added if it was missing.
  offered.start = static_cast<UINT32>(std::ranges::find(offered.modes, start) - offered.modes.begin());
  return offered;
}

// Rounds up to whole pages: 800x600 alone needs 1920000 bytes, 468.75 pages, and gets 469. No
// modes give 0.
std::size_t framebufferBytes(std::span<const GraphicsMode> modes) {
  std::uint64_t most = 0;
  for (const GraphicsMode& mode : modes) most = std::max(most, area(mode) * kPixelBytes);
  return static_cast<std::size_t>((most + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE * EFI_PAGE_SIZE);
}

// The modes and `bytes_` come before place(), which maps that many bytes. The protocol is bound
// before it too, so it is filled in even when there is no framebuffer.
Graphics::Graphics(MachineMemory& memory, const GraphicsOptions& options) {
  const GraphicsModes offered = graphicsModes(options.start);
  modes_ = offered.modes;
  bytes_ = framebufferBytes(modes_);
  protocolMode_.MaxMode = static_cast<UINT32>(modes_.size());
  protocolMode_.SizeOfInfo = sizeof info_;
  protocolMode_.Info = &info_;
  bindGraphicsOutput(protocol_);
  protocol_.Mode = &protocolMode_;
  if (!place(memory, options.screenFd)) return;
  protocolMode_.FrameBufferBase = reinterpret_cast<std::uintptr_t>(pixels_);
  // A shared screen goes on in the mode and with the pixels the line before left.
  const UINT32 left = header_ != &ownHeader_ ? header_->mode : offered.start;
  // The header's number may be anything, so one outside the list falls back to the start mode.
  // show() leaves the pixels alone, which is what keeps a shared screen's picture.
  show(left < modes_.size() ? left : offered.start);
}

void Graphics::resumeShared() {
  if (header_ == &ownHeader_) return;
  // Taken into a local once, so that the number tested is the number shown.
  const UINT32 left = header_->mode;
  if (left < modes_.size()) show(left);
}

Graphics::~Graphics() {
  // The framebuffer's pages go with the machine's memory; the header is this object's own mapping.
  if (header_ != &ownHeader_) munmap(header_, kSharedScreenHeaderBytes);
}

// On success `pixels_` is set, and with a shared screen `header_` as well; on failure both keep
// their initial values and `error_` is filled.
bool Graphics::place(MachineMemory& memory, int screenFd) {
  if (screenFd >= 0) {
    struct stat file {};
    // Checked before mapping, since touching a mapped page past the file's end raises SIGBUS
    // instead of returning an error.
    if (fstat(screenFd, &file) != 0 || static_cast<std::uint64_t>(file.st_size) < kSharedScreenHeaderBytes + bytes_) {
      error_ = "the shared screen is smaller than the framebuffer of the modes offered";
      return false;
    }
  }
  const auto base = memory.reserveDevice(bytes_, EfiMemoryMappedIO, EFI_MEMORY_UC | EFI_MEMORY_WC);
  if (!base) {
    error_ = "no room in the address space for a framebuffer of " + std::to_string(bytes_) + " bytes";
    return false;
  }
  void* at = reinterpret_cast<void*>(*base);
  if (screenFd < 0) {
    if (!MachineMemory::commit(*base, bytes_, PROT_READ | PROT_WRITE)) {
      error_ = std::string("cannot map the framebuffer: ") + std::strerror(errno);
      return false;
    }
    pixels_ = static_cast<std::uint32_t*>(at);
    return true;
  }
  void* header = mmap(nullptr, kSharedScreenHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, screenFd, 0);
  // MAP_FIXED replaces whatever is at the address, so the range has to be reserved first. The
  // pixels follow the header in the file, whose size must therefore be a whole number of pages to
  // serve as the offset.
  if (header == MAP_FAILED || mmap(at, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, screenFd,
                                   kSharedScreenHeaderBytes) == MAP_FAILED) {
    // The message is built before munmap(), which could change errno.
    error_ = std::string("cannot map the shared screen: ") + std::strerror(errno);
    if (header != MAP_FAILED) munmap(header, kSharedScreenHeaderBytes);
    return false;
  }
  // Set only once both mappings stand: a header other than the object's own is what tells the
  // destructor to unmap it.
  header_ = static_cast<SharedScreenHeader*>(header);
  pixels_ = static_cast<std::uint32_t*>(at);
  return true;
}

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Graphics::information(UINT32 number) const {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  info.Version = 0;
  info.HorizontalResolution = modes_[number].width;
  info.VerticalResolution = modes_[number].height;
  info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // Rows have no padding; row() and pixel() count on the same stride. `number` is not checked
  // here.
  info.PixelsPerScanLine = modes_[number].width;
  return info;
}

// `number` must be in the list. The pixels are not touched, and the FrameBufferSize given is this
// mode's, not the whole mapping's.
void Graphics::show(UINT32 number) {
  mode_ = number;
  const GraphicsMode& mode = modes_[number];
  header_->mode = number;
  header_->width = header_->pixelsPerScanLine = mode.width;
  header_->height = mode.height;
  info_ = information(number);
  protocolMode_.Mode = number;
  protocolMode_.FrameBufferSize = static_cast<UINTN>(area(mode) * kPixelBytes);
}

EFI_STATUS Graphics::setMode(UINT32 number) {
  if (!pixels_ || number >= modes_.size()) return EFI_UNSUPPORTED;
  show(number);
  // Tells the console that a cursor bar it drew before is gone, so that it does not invert those
  // pixels again.
  ++modeSets_;
  header_->cursorShown = 0;  // cleared with the rest
  // A mode set clears the screen to black.
  std::memset(pixels_, 0, static_cast<std::size_t>(area(modes_[number]) * kPixelBytes));
  return EFI_SUCCESS;
}

bool Graphics::onScreen(UINTN x, UINTN y, UINTN width, UINTN height) const {
  const GraphicsMode& mode = modes_[mode_];
  // Each size is compared before it is subtracted, so nothing wraps even for a huge `x`. On 800
  // columns a width of 100 fits at x 700 (700 <= 700) but not at 701.
  return width <= mode.width && x <= mode.width - width && height <= mode.height && y <= mode.height - height;
}

EFI_STATUS Graphics::blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINT32 operation, UINTN sourceX, UINTN sourceY,
                         UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta) {
  if (!pixels_) return EFI_DEVICE_ERROR;
  if (operation >= EfiGraphicsOutputBltOperationMax || width == 0 || height == 0) return EFI_INVALID_PARAMETER;
  if (operation != EfiBltVideoToVideo && !buffer) return EFI_INVALID_PARAMETER;
  // Each operation checks its rectangles on the screen first, so that `width` is a screen's from then on.
  const std::size_t rowBytes = width * kPixelBytes;
  // Delta 0: the buffer is the rectangle, rows of `width` pixels.
  if (delta == 0) delta = rowBytes;
  switch (operation) {
    case EfiBltVideoFill: {
      if (!onScreen(destinationX, destinationY, width, height)) return EFI_INVALID_PARAMETER;
      std::uint32_t colour;
      // Only the buffer's first pixel is read; it is the colour of the whole fill.
      std::memcpy(&colour, buffer, sizeof colour);
      for (UINTN y = 0; y < height; ++y) std::fill_n(row(destinationY + y) + destinationX, width, colour);
      return EFI_SUCCESS;
    }
    case EfiBltVideoToBltBuffer: {
      if (!onScreen(sourceX, sourceY, width, height)) return EFI_INVALID_PARAMETER;
      // In this direction the destination coordinates are a place in the buffer; for the opposite
      // transfer the source ones are.
      const auto into = bufferAt(buffer, destinationX, destinationY, width, height, delta);
      if (!into) return EFI_INVALID_PARAMETER;
      // memmove because the buffer is image code's pointer and may itself lie in the framebuffer.
      for (UINTN y = 0; y < height; ++y) std::memmove(*into + y * delta, row(sourceY + y) + sourceX, rowBytes);
      return EFI_SUCCESS;
    }
    case EfiBltBufferToVideo: {
      if (!onScreen(destinationX, destinationY, width, height)) return EFI_INVALID_PARAMETER;
      const auto from = bufferAt(buffer, sourceX, sourceY, width, height, delta);
      if (!from) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y)
        std::memmove(row(destinationY + y) + destinationX, *from + y * delta, rowBytes);
      return EFI_SUCCESS;
    }
    default: {
      if (!onScreen(sourceX, sourceY, width, height) || !onScreen(destinationX, destinationY, width, height)) {
        return EFI_INVALID_PARAMETER;
      }
      // Rows are taken before they are overwritten where the rectangles overlap.
      for (UINTN step = 0; step < height; ++step) {
        // Moving down, the last row goes first: 3 rows from 0 to 1 copy 2 to 3, 1 to 2, then 0 to
        // 1. Top first, row 0 would be smeared over all of them. memmove handles overlap within a
        // row.
        const UINTN y = destinationY > sourceY ? height - 1 - step : step;
        std::memmove(row(destinationY + y) + destinationX, row(sourceY + y) + sourceX, rowBytes);
      }
      return EFI_SUCCESS;
    }
  }
}

}  // namespace host::fw
