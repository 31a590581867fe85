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
#include <span>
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
  // SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP or SIGSYS; SIGALRM when its time
  // ran out; 0 when it returned with state the calling convention has it keep changed.
  int signal;
  std::string where;                      // "recite.efi+0x1009", or an address in the host
  std::optional<std::uintptr_t> address;  // the memory touched, for SIGSEGV and SIGBUS
  bool stackOverflow;
  std::chrono::milliseconds timeout;
  std::optional<int> systemCall;     // the call refused, for SIGSYS
  std::string changed;               // for 0: "the AC flag set, GS 0x0 in place of 0x63"
  const char* privileged = nullptr;  // the privileged instruction it executed: "out"

  // "SIGSEGV (invalid access to 0x00000000) at recite.efi+0x1009",
  // "returned with the AC flag set", or
  // "executed the privileged instruction 'out' at ipxe.efi+0x108E"
  std::string describe() const;
  // What goes between the image's name and describe(): " stopped: " for a signal.
  const char* lead() const { return signal != 0 && !privileged ? " stopped: " : " "; }
};

// Sets up the guard: its signal stack and handlers, which a forked process
// has as well; its timer is the process's own interval timer, which needs
// none. Done by the first run if not before; the ready worker does it before
// it confines itself.
void prepareGuard();

// Called once, just before the first image instruction of this process.
void beforeFirstImage(void (*announce)());

// Keeps the innermost running image's name, NUL-terminated, in `sink` from now on.
void publishRunningImageTo(std::span<char> sink);
std::string_view runningImageName();  // "" while no image runs
unsigned runningDepth();              // images running, each started by the one before

// The running image's time is up. A service that finds so as image code
// calls it stops the image at once, before it has built anything: an image
// that keeps the host busy would otherwise rarely be caught in its own code.
bool outOfTime();
// Not marked noreturn: the address sanitizer would then check the image's
// stack as if it were the host's before the call.
void stopOutOfTime(const char* where);

// Runs the entry of `image` on `stack`. A fault, or still running after
// `timeout` (or when the image that started it runs out of time), stops it;
// returning with flags, segment registers, x87 or SSE control or the signal
// mask changed is a fault too, and all of them are put back.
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

// Whether `instruction` lies in the code of a running image.
bool isImageCode(std::uintptr_t instruction);
// Where `instruction` lies: "recite.efi+0x104B" in a running image, else "0x... in the host".
std::string whereIs(std::uintptr_t instruction);

// Who made a call from `instruction`: the running image whose code holds it,
// innermost first, else the innermost running image (a call through a host
// path), else "image code".
std::string_view imageCalling(std::uintptr_t instruction);

}  // namespace host::isolation

#endif
