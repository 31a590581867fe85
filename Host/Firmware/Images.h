// The images started and not yet ended, innermost last: what the shell's
// launch and StartImage run under the guard, and what Exit ends.
#ifndef HOST_FIRMWARE_IMAGES_H_
#define HOST_FIRMWARE_IMAGES_H_

#include "Firmware/Events.h"
#include "Firmware/Pool.h"
#include "Isolation/Containment.h"
#include "Isolation/ImageStack.h"

#include <Uefi.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace host::fw {

struct ExitData {
  UINTN size = 0;
  CHAR16* data = nullptr;  // pool memory from the image, or null
};

struct ImageEnd {
  std::expected<EFI_STATUS, isolation::Fault> outcome;
  ExitData exitData;  // what the image gave Exit; whoever receives it frees it
};

class Images {
 public:
  Images(Pool& pool, Events& events) : pool_(pool), events_(events) {}

  // Runs the entry of a loaded image under the guard until it returns, calls
  // Exit, faults or runs out of time. The TPL is back where it was after it.
  ImageEnd run(EFI_HANDLE handle, EFI_IMAGE_ENTRY_POINT entry, EFI_SYSTEM_TABLE* systemTable,
               const isolation::RunningImage& image, const isolation::ImageStack& stack,
               std::chrono::milliseconds timeout);

  // The image running innermost; null when none is.
  EFI_HANDLE current() const { return started_.empty() ? nullptr : started_.back().handle; }
  bool isStarted(EFI_HANDLE handle) const;
  // Where the started images lie, outermost first.
  std::vector<isolation::RunningImage> startedImages() const;

  // Ends the current image: its run returns `status` and `data`. Does not
  // return, as endInnermostImage does not.
  void exitCurrent(EFI_STATUS status, ExitData data);

  // Frees exit data nobody asked for.
  void discard(ExitData data);

 private:
  struct Started {
    EFI_HANDLE handle;
    isolation::RunningImage image;
    ExitData exitData;
  };

  Pool& pool_;
  Events& events_;
  std::vector<Started> started_;
};

// The exit data's text, up to its NUL within its size; none without data.
std::optional<std::u16string> exitDataText(const ExitData& data);

}  // namespace host::fw

#endif
