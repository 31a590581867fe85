// The screen: EFI_GRAPHICS_OUTPUT_PROTOCOL's modes, the linear framebuffer
// image code writes, and the block transfers between it and image memory.
// The framebuffer is a device region of the machine's memory, listed in the
// memory map as firmware lists a graphics card's (memory-mapped I/O), so that
// nothing allocates from it; with a shared screen (SharedScreen.h) its pages
// are that memory file's, which the supervisor reads the final screen from.
// What the protocol's Mode and Info say is written for image code and never
// read back: image code can change them, and the mode in force is this
// object's own.
#ifndef HOST_FIRMWARE_GRAPHICS_H_
#define HOST_FIRMWARE_GRAPHICS_H_

#include "Firmware/MachineMemory.h"
#include "Support/SharedScreen.h"

#include <Protocol/GraphicsOutput.h>
#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host::fw {

struct GraphicsMode {
  UINT32 width;
  UINT32 height;
  friend bool operator==(const GraphicsMode&, const GraphicsMode&) = default;
};

// The modes firmware commonly offers on a virtual machine's display, by size;
// the screen starts in 800x600, where the shell's 100x31 text mode fits.
inline constexpr GraphicsMode kStandardGraphicsModes[] = {{640, 480},  {800, 600},   {1024, 768},
                                                          {1280, 720}, {1280, 1024}, {1920, 1080}};
inline constexpr GraphicsMode kDefaultGraphicsMode = {800, 600};
// No side of a mode is longer: past it, a framebuffer is no longer a few MiB.
inline constexpr UINT32 kMaxGraphicsSide = 4096;

struct GraphicsModes {
  std::vector<GraphicsMode> modes;  // by area, then by width
  UINT32 start;                     // the number of the mode the screen starts in
};
// The standard modes with `start` among them (added where it is not one).
GraphicsModes graphicsModes(GraphicsMode start);
// The framebuffer's bytes: the largest mode's pixels, in whole pages.
std::size_t framebufferBytes(std::span<const GraphicsMode> modes);

struct GraphicsOptions {
  GraphicsMode start = kDefaultGraphicsMode;
  // A shared screen of at least kSharedScreenHeaderBytes + framebufferBytes,
  // whose header the screen starts from; -1: memory of the screen's own, black.
  int screenFd = -1;
  // ConOut's text drawn on the screen (GraphicsConsole.h): the machine has a
  // screen someone looks at, as --screenshot and --gop say.
  bool drawConsole = false;
};

class Graphics {
 public:
  Graphics(MachineMemory& memory, const GraphicsOptions& options);
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  ~Graphics();

  // Why the screen could not be set up; empty when it was.
  const std::string& error() const { return error_; }

  EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol() { return &protocol_; }
  std::span<const GraphicsMode> modes() const { return modes_; }
  UINT32 mode() const { return mode_; }
  // What QueryMode hands out for mode `number` (which exists).
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION information(UINT32 number) const;

  // With a shared screen, the mode the line before left there, which image
  // code may have written: kept when it is one of the modes, else left as it is.
  void resumeShared();

  // SetMode and Blt as UEFI defines them; every argument is image code's.
  EFI_STATUS setMode(UINT32 number);
  EFI_STATUS blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, UINT32 operation, UINTN sourceX, UINTN sourceY,
                 UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);

  // The pixel the screen shows at (x, y) of the mode in force.
  std::uint32_t pixel(UINT32 x, UINT32 y) const { return pixels_[std::size_t{y} * modes_[mode_].width + x]; }

  // For the graphics console, which draws into the framebuffer as image code
  // does: the mode in force, its pixels (null without a framebuffer), and a
  // count of the mode sets, each of which clears the screen.
  GraphicsMode current() const { return modes_[mode_]; }
  std::uint32_t* pixels() { return pixels_; }
  std::uint32_t modeSets() const { return modeSets_; }
  // Where the console keeps its text's state for the next line: the shared
  // screen's header, or one of this screen's own.
  SharedScreenHeader& header() { return *header_; }
  bool shared() const { return header_ != &ownHeader_; }

 private:
  bool place(MachineMemory& memory, int screenFd);
  void show(UINT32 number);  // makes `number` the mode in force, as the header and Mode say
  bool onScreen(UINTN x, UINTN y, UINTN width, UINTN height) const;
  std::uint32_t* row(UINTN y) { return pixels_ + y * modes_[mode_].width; }

  std::vector<GraphicsMode> modes_;
  UINT32 mode_ = 0;
  std::uint32_t modeSets_ = 0;
  std::size_t bytes_ = 0;
  std::uint32_t* pixels_ = nullptr;
  SharedScreenHeader ownHeader_{};
  SharedScreenHeader* header_ = &ownHeader_;  // in the shared screen when there is one
  std::string error_;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE protocolMode_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol_{};
};

}  // namespace host::fw

#endif
