// Images run natively in this process, so a fault in one would otherwise end
// the host. Each image runs on a stack of its own under a watch: a hardware
// fault (bad pointer, invalid instruction, stack overrun) or running past its
// time stops the image alone, and the host goes on from where it started it.
#ifndef HOST_ISOLATION_CONTAINMENT_H_
#define HOST_ISOLATION_CONTAINMENT_H_

#include "Isolation/ImageStack.h"

#include <Uefi.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace host::isolation {

// Images running at once, each started by the one before: the shell refuses to start more.
inline constexpr unsigned kMaxRunningImages = 64;

// What a UEFI watchdog gives a boot application before it resets the machine.
inline constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::minutes(5);

struct RunningImage {
  std::string_view name;  // as the shell found it, e.g. "recite.efi"
  std::uintptr_t base;
  std::uint32_t size;
};

struct Fault {
  int signal;  // SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGTRAP; SIGALRM when its time ran out
  std::string where;                       // "recite.efi+0x1009", or an address in the host
  std::optional<std::uintptr_t> address;  // the memory touched, for SIGSEGV and SIGBUS
  bool stackOverflow;
  std::chrono::milliseconds timeout;

  // "SIGSEGV (invalid access to 0x00000000) at recite.efi+0x1009"
  std::string describe() const;
};

// Runs the entry of `image` on `stack`. A fault, or still running after
// `timeout` (or when the image that started it runs out of time), stops it.
// A timeout waits until the image's own code is running, so host state is
// never left half-changed by it.
std::expected<EFI_STATUS, Fault> runContained(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE imageHandle,
                                              EFI_SYSTEM_TABLE* systemTable, const RunningImage& image,
                                              const ImageStack& stack, std::chrono::milliseconds timeout);

// Ends the innermost running image at once: its runContained returns `status`
// as if the entry had. It does not return: every frame above that one's is
// abandoned, so callers hold nothing that needs destroying. (Not declared
// [[noreturn]], so that AddressSanitizer's cleanup before such a call runs only
// once it knows the image's stack.)
void endInnermostImage(EFI_STATUS status);

// How long the innermost running image may still run; none when no image runs.
std::optional<std::chrono::nanoseconds> innermostTimeLeft();
// A host service that waited for the image stops it here when its time is
// up, as the timeout would; `instruction` is where the image called from.
// Its caller holds nothing that needs destroying.
void stopIfOutOfTime(std::uintptr_t instruction);

// The running image whose code holds `instruction`, innermost first, and the
// innermost running image; null when there is none.
const RunningImage* runningImageHolding(std::uintptr_t instruction);
const RunningImage* innermostRunningImage();

}  // namespace host::isolation

#endif
