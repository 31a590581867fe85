// The images LoadImage loaded, and the images started and not yet ended,
// innermost last: what the shell's launch and StartImage run under the
// guard, and what Exit ends.
#ifndef HOST_FIRMWARE_IMAGES_H_
#define HOST_FIRMWARE_IMAGES_H_

#include "Firmware/Events.h"
#include "Firmware/HandleDatabase.h"
#include "Firmware/Pool.h"
#include "Isolation/Containment.h"
#include "Isolation/ImageStack.h"
#include "Pe/PeImage.h"

#include <Protocol/LoadedImage.h>
#include <Uefi.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::fw {

struct ExitData {
  UINTN size = 0;
  CHAR16* data = nullptr;  // pool memory from the image, or null
};

struct ImageEnd {
  std::expected<EFI_STATUS, isolation::Fault> outcome;
  ExitData exitData;                  // what the image gave Exit; whoever receives it frees it
  std::optional<std::string> misuse;  // what the image, or one it started, did wrong with the pool
};

// Where a loaded image came from, as its loaded-image protocols tell it.
struct ImageOrigin {
  EFI_HANDLE device;                  // the handle of the device it was read from, or null
  std::vector<std::byte> filePath;    // the device path after that device, its end node included; empty for none
  std::vector<std::byte> devicePath;  // the whole device path it was loaded by; empty for none
};

class Images {
 public:
  Images(Pool& pool, Events& events, HandleDatabase& handles) : pool_(pool), events_(events), handles_(handles) {}
  Images(const Images&) = delete;
  Images& operator=(const Images&) = delete;

  // LoadImage's part: the image on a handle of its own with its loaded-image
  // protocols, not started.
  EFI_HANDLE load(pe::PeImage image, std::string name, EFI_HANDLE parent, EFI_SYSTEM_TABLE* systemTable,
                  ImageOrigin origin);
  bool isLoaded(EFI_HANDLE handle) const { return findLoaded(handle) != nullptr; }
  const std::string* loadedName(EFI_HANDLE handle) const;
  // StartImage's part: runs a loaded image once, then unloads it, as UEFI
  // unloads an application that returns; a driver whose entry succeeds stays
  // loaded instead, resident. EFI_OUT_OF_RESOURCES when no stack can be had.
  std::expected<ImageEnd, EFI_STATUS> start(EFI_HANDLE handle, std::chrono::milliseconds timeout);
  // A loaded image that was never started, or a resident driver, goes with its handle.
  void unload(EFI_HANDLE handle);
  bool isResident(EFI_HANDLE handle) const;
  // Where the code of a resident driver or a running image lies, for a call into it; none for other handles.
  std::optional<isolation::RunningImage> codeOf(EFI_HANDLE handle) const;

  // Runs the entry of a loaded image under the guard until it returns, calls
  // Exit, faults or runs out of time, then audits the pool. The TPL is back
  // where it was after it.
  // Refused with EFI_OUT_OF_RESOURCES, not run, when the guard watches as many images as it can.
  ImageEnd run(EFI_HANDLE handle, EFI_IMAGE_ENTRY_POINT entry, EFI_SYSTEM_TABLE* systemTable,
               const isolation::RunningImage& image, const isolation::ImageStack& stack,
               std::chrono::milliseconds timeout);

  // The image running innermost; null when none is.
  EFI_HANDLE current() const { return started_.empty() ? nullptr : started_.back().handle; }
  bool isStarted(EFI_HANDLE handle) const;
  // Where the started images lie, outermost first, and the images loaded and not started.
  std::vector<isolation::RunningImage> startedImages() const;
  std::vector<isolation::RunningImage> loadedImages() const;
  // The memory type of the image that lies at `base`: its ImageCodeType, so
  // EfiBootServicesCode for a driver, EfiLoaderCode for an application.
  EFI_MEMORY_TYPE codeTypeAt(std::uintptr_t base) const;

  // Ends the current image: its run returns `status` and `data`. Does not
  // return, as endInnermostImage does not.
  void exitCurrent(EFI_STATUS status, ExitData data);

  // Frees exit data nobody asked for.
  void discard(ExitData data);

  // ResetSystem's part: every running image ends with `status`, the current
  // one now, each one that started it as soon as the host service that ran the
  // child returns into it (endCallerIfEndingAll). Does not return while an image runs.
  void endAll(EFI_STATUS status);
  // As endAll, and the current image's end says `why`, as it says a misuse of the pool.
  void endAll(EFI_STATUS status, std::string why);
  bool endingAll() const { return endingAll_.has_value(); }
  // Called by a host service that ran image code, last before it returns to
  // its caller; its caller holds nothing that needs destroying.
  void endCallerIfEndingAll();

  // Boot services are gone: an image that returns has nothing to return to,
  // and ends every image that started it.
  void exitBootServices() { bootServicesGone_ = true; }

 private:
  struct Started {
    EFI_HANDLE handle;
    isolation::RunningImage image;
    ExitData exitData;
  };
  struct Loaded {
    EFI_HANDLE handle;
    std::string name;
    pe::PeImage image;
    ImageOrigin origin;
    EFI_LOADED_IMAGE_PROTOCOL protocol;
    bool resident = false;
  };

  Loaded* findLoaded(EFI_HANDLE handle) const;

  Pool& pool_;
  Events& events_;
  HandleDatabase& handles_;
  std::vector<Started> started_;
  std::vector<std::unique_ptr<Loaded>> loaded_;  // image code holds pointers into each
  std::optional<EFI_STATUS> endingAll_;
  std::optional<std::string> endingWhy_;
  bool bootServicesGone_ = false;
};

// The exit data's text, up to its NUL within its size; none without data.
std::optional<std::u16string> exitDataText(const ExitData& data);

}  // namespace host::fw

#endif
