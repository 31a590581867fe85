#include "Isolation/Containment.h"

#include "Isolation/AddressSanitizer.h"
#include "Isolation/CallOnStack.h"
#include "Isolation/LegacyPorts.h"
#include "Isolation/MachineContext.h"
#include "Isolation/PrivilegedInstructions.h"
#include "Isolation/SystemCalls.h"
#include "Support/Describe.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <ucontext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>
#include <setjmp.h>

#if defined(HOST_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace host::isolation {
namespace {

using Nanoseconds = std::int64_t;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
// How soon a timeout that found host code running looks again, and how often:
// an image that keeps the host busy past that is left to the supervisor's hard stop.
constexpr Nanoseconds kRetry = 1'000'000;
constexpr unsigned kMaxRetries = 200;
// The signal handler runs here: the stack of an image that overran it is no place for it.
constexpr std::size_t kSignalStackSize = 256u << 10;

struct SignalName {
  int signal;
  const char* name;
  const char* meaning;
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV", "invalid access to"},   {SIGBUS, "SIGBUS", "bus error at"},
    {SIGILL, "SIGILL", "invalid instruction"},   {SIGFPE, "SIGFPE", "arithmetic fault"},
    {SIGTRAP, "SIGTRAP", "breakpoint"},          {SIGALRM, "SIGALRM", "still running"},
    {SIGSYS, "SIGSYS", "forbidden system call"},
};

struct Frame {
  sigjmp_buf jump;
  RunningImage image;
  const ImageStack* stack;
  Nanoseconds deadline;
  std::optional<EFI_STATUS> endStatus;  // set by endInnermostImage just before it jumps back
  void* fakeStack;                      // AddressSanitizer's, kept across that jump
  unsigned retries;
  // Set by the signal handler just before it jumps back.
  int signal;
  std::uintptr_t instruction;
  std::uintptr_t address;
  int systemCall;
  const char* where;       // set when a service stops the image, not the timer
  const char* privileged;  // the privileged instruction that faulted, if one did
};

// Read by the signal handler: a fixed array, so a push never moves what it reads.
std::array<Frame*, kMaxRunningImages> gFrames{};
volatile sig_atomic_t gDepth = 0;
// What handled each fault signal before: it gets a fault that is not an image's.
std::array<struct sigaction, std::size(kFaultSignals)> gPrevious{};
// Where the innermost running image's name is published, when somewhere is.
std::span<char> gRunningSink;
void (*gBeforeFirstImage)() = nullptr;

Nanoseconds now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return Nanoseconds{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// The timer fires at `deadline`; no deadline stops it. It is the process's
// real interval timer, which a forked line worker has without making one (a
// POSIX timer is not inherited, and making one would be a call of its own).
void arm(std::optional<Nanoseconds> deadline) {
  itimerval when{};
  if (deadline) {
    const Nanoseconds left = std::max<Nanoseconds>(*deadline - now(), 1000);
    when.it_value = {static_cast<time_t>(left / 1'000'000'000), static_cast<suseconds_t>(left % 1'000'000'000 / 1000)};
  }
  setitimer(ITIMER_REAL, &when, nullptr);
}

// The running image whose code holds `instruction`, innermost first; safe in
// the signal handler.
const RunningImage* imageHolding(std::uintptr_t instruction) {
  for (sig_atomic_t i = gDepth; i-- > 0;) {
    const RunningImage& image = gFrames[i]->image;
    if (instruction >= image.base && instruction - image.base < image.size) return &image;
  }
  return nullptr;
}

// The smallest page: code read at a fault outside an image stays inside the one it starts in.
constexpr std::uintptr_t kCodePageSize = 4096;

// What hlt waits for on a CPU with interrupts on: the next timer tick (a
// key comes no sooner), or the image's deadline, whichever is first.
constexpr Nanoseconds kTick = 1'000'000;
void waitForTick(Nanoseconds deadline) {
  const Nanoseconds until = std::min(now() + kTick, deadline);
  const timespec at{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

}  // namespace

extern "C" void HostOnSignal(int signal, siginfo_t* info, void* context) {
  const sig_atomic_t depth = gDepth;
  const auto instruction =
      static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[kInstructionPointerRegister]);
  if (depth == 0) {
    if (signal == SIGALRM) return;
    // No image is running: the host's own fault, which must not be hidden.
    // Back to what handled it before (the default action, or a sanitizer's
    // report); the instruction faults again and that takes it.
    const auto known = std::ranges::find(kFaultSignals, signal) - std::begin(kFaultSignals);
    sigaction(signal, &gPrevious[known], nullptr);
    return;
  }
  Frame& frame = *gFrames[depth - 1];
  if (signal == SIGALRM && !frame.where) {
    const Nanoseconds time = now();
    if (time < frame.deadline) return arm(frame.deadline);
    if (!imageHolding(instruction)) {
      if (++frame.retries < kMaxRetries) arm(time + kRetry);
      return;
    }
  }
  // A privileged instruction in image code, or in code an image placed in
  // memory it allocated (the kernel's general protection fault, or an
  // invalid opcode here): a port of a device the machine lacks answers as
  // absent (LegacyPorts.h), hlt waits, and the image goes on after either;
  // any other ends the image, named. The code is read no further than the
  // image, or the page the instruction starts in, reaches.
  if ((signal == SIGSEGV && info->si_code == SI_KERNEL) || signal == SIGILL) {
    const RunningImage* image = imageHolding(instruction);
    const std::uintptr_t end = image ? image->base + image->size : (instruction | (kCodePageSize - 1)) + 1;
    const std::span code(reinterpret_cast<const std::uint8_t*>(instruction), end - instruction);
    auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (const auto port = absentDevicePortAccess(code, static_cast<std::uint16_t>(registers[kDataRegister]))) {
      if (port->read) {
        registers[kAccumulatorRegister] = static_cast<greg_t>(
            afterAbsentRead(static_cast<std::uintptr_t>(registers[kAccumulatorRegister]), port->width));
      }
      registers[kInstructionPointerRegister] += static_cast<greg_t>(port->length);
      return;
    }
    const auto found = privilegedInstruction(code);
    if (found && found->length != 0) {
      if (now() < frame.deadline) {
        waitForTick(frame.deadline);
        registers[kInstructionPointerRegister] += static_cast<greg_t>(found->length);
        return;
      }
      signal = SIGALRM;  // its time ran out while it waited
    } else if (found) {
      frame.privileged = found->name;
    }
  }
  frame.signal = signal;
  frame.instruction = instruction;
  frame.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  frame.systemCall = signal == SIGSYS ? info->si_syscall : -1;
  siglongjmp(frame.jump, 1);
}

namespace {

void installOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    void* signalStack = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const stack_t alternate{signalStack, 0, kSignalStackSize};
    captureHostSegments();
    struct sigaction action {};
    action.sa_sigaction = HostSignalEntry;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    bool done = signalStack != MAP_FAILED && sigaltstack(&alternate, nullptr) == 0;
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
      done = done && sigaction(kFaultSignals[i], &action, &gPrevious[i]) == 0;
    }
    done = done && sigaction(SIGALRM, &action, nullptr) == 0;
    if (!done) {
      // Running images unguarded would let the first bad one take the host down unreported.
      std::perror("uefi-host: cannot set up the guard for images");
      std::abort();
    }
  });
}

// Names the innermost running image where the supervisor can read it.
void publishRunning() {
  if (gRunningSink.empty()) return;
  const std::string_view name = gDepth > 0 ? gFrames[gDepth - 1]->image.name : std::string_view();
  const std::size_t length = std::min(name.size(), gRunningSink.size() - 1);
  std::copy_n(name.data(), length, gRunningSink.data());
  gRunningSink[length] = '\0';
}

void leave() {
  gDepth = gDepth - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  arm(gDepth > 0 ? std::optional(gFrames[gDepth - 1]->deadline) : std::nullopt);
  publishRunning();
}

// What image code left changed that the calling convention has it keep, and
// that host code relies on.
std::string changedState(const CpuState (&seen)[2], const std::uint64_t (&threadPointer)[2], const sigset_t& maskBefore,
                         const sigset_t& maskAfter) {
  constexpr std::uint32_t kTrapFlag = 1u << 8, kDirectionFlag = 1u << 10, kAlignmentCheck = 1u << 18;
  constexpr std::uint16_t kX87Control = 0x1F3F;    // without the reserved bits
  constexpr std::uint32_t kMxcsrControl = 0xFFC0;  // without the exception flags that arithmetic sets
  const CpuState& before = seen[0];
  const CpuState& after = seen[1];
  std::string changed;
  const auto add = [&changed](const std::string& what) { changed += (changed.empty() ? "" : ", ") + what; };
  const std::pair<std::uint32_t, const char*> flags[] = {
      {kDirectionFlag, "the direction flag"}, {kAlignmentCheck, "the AC flag"}, {kTrapFlag, "the trap flag"}};
  for (const auto& [bit, name] : flags) {
    if ((after.flags & bit) != (before.flags & bit)) add(std::string(name) + ((after.flags & bit) ? " set" : " clear"));
  }
  const std::tuple<std::uint16_t, std::uint16_t, const char*> segments[] = {{before.ds, after.ds, "DS"},
                                                                            {before.es, after.es, "ES"},
                                                                            {before.fs, after.fs, "FS"},
                                                                            {before.gs, after.gs, "GS"}};
  for (const auto& [was, is, name] : segments) {
    if (was != is) add(std::string(name) + " " + hex(is) + " in place of " + hex(was));
  }
  if (threadPointer[1] != threadPointer[0]) {
    add("the FS base " + hex(threadPointer[1]) + " in place of " + hex(threadPointer[0]));
  }
  if ((after.x87Control & kX87Control) != (before.x87Control & kX87Control)) {
    add("the x87 control word " + hex(after.x87Control) + " in place of " + hex(before.x87Control));
  }
  if ((after.mxcsr & kMxcsrControl) != (before.mxcsr & kMxcsrControl)) {
    add("MXCSR " + hex(after.mxcsr) + " in place of " + hex(before.mxcsr));
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&maskAfter, signal) != sigismember(&maskBefore, signal)) {
      add("the signal mask changed");
      break;
    }
  }
  return changed;
}

}  // namespace

void endInnermostImage(EFI_STATUS status) {
  if (gDepth == 0) {
    std::fputs("uefi-host: an image was ended while none was running\n", stderr);
    std::abort();
  }
  Frame& frame = *gFrames[gDepth - 1];
  frame.endStatus = status;
#if defined(HOST_ADDRESS_SANITIZER)
  // AddressSanitizer knows only the thread's own stack: told that this one is
  // current, it cleans up what the jump abandons here instead of warning.
  __sanitizer_start_switch_fiber(&frame.fakeStack, frame.stack->bottom(), ImageStack::kSize);
#endif
  siglongjmp(frame.jump, 1);
}

std::optional<std::chrono::nanoseconds> innermostTimeLeft() {
  if (gDepth == 0) return std::nullopt;
  return std::chrono::nanoseconds(std::max<Nanoseconds>(gFrames[gDepth - 1]->deadline - now(), 0));
}

bool isImageCode(std::uintptr_t instruction) { return imageHolding(instruction) != nullptr; }

std::string whereIs(std::uintptr_t instruction) {
  if (const RunningImage* image = imageHolding(instruction)) {
    return std::string(image->name) + "+" + hex(static_cast<std::uint32_t>(instruction - image->base));
  }
  return pointer(reinterpret_cast<const void*>(instruction)) + " in the host";
}

std::string_view imageCalling(std::uintptr_t instruction) {
  if (const RunningImage* image = imageHolding(instruction)) return image->name;
  return gDepth > 0 ? gFrames[gDepth - 1]->image.name : std::string_view("image code");
}

std::string Fault::describe() const {
  if (signal == 0) return "returned with " + changed;
  if (privileged) return std::string("executed the privileged instruction '") + privileged + "' at " + where;
  const auto known = std::ranges::find(kSignalNames, signal, &SignalName::signal);
  if (known == std::end(kSignalNames)) return "signal " + std::to_string(signal) + " at " + where;
  std::string detail = stackOverflow ? "stack overflow" : known->meaning;
  if (systemCall) detail += " " + systemCallName(*systemCall);
  if (!stackOverflow && address) detail += " " + pointer(reinterpret_cast<const void*>(*address));
  if (signal == SIGALRM) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " after %g s", static_cast<double>(timeout.count()) / 1000);
    detail += seconds;
  }
  return std::string(known->name) + " (" + detail + ") at " + where;
}

void prepareGuard() { installOnce(); }

void beforeFirstImage(void (*announce)()) { gBeforeFirstImage = announce; }

void publishRunningImageTo(std::span<char> sink) {
  gRunningSink = sink;
  publishRunning();
}

std::string_view runningImageName() { return gDepth > 0 ? gFrames[gDepth - 1]->image.name : std::string_view(); }

unsigned runningDepth() { return static_cast<unsigned>(gDepth); }

bool outOfTime() { return gDepth > 0 && now() >= gFrames[gDepth - 1]->deadline; }

void stopOutOfTime(const char* where) {
  // Through the handler, on its own stack, as the timer stops an image: the
  // handler jumps back to where the image was started and never returns here.
  gFrames[gDepth - 1]->where = where;
  raise(SIGALRM);
}

std::expected<EFI_STATUS, Fault> runContained(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE imageHandle,
                                              EFI_SYSTEM_TABLE* systemTable, const RunningImage& image,
                                              const ImageStack& stack, std::chrono::milliseconds timeout) {
  installOnce();
  if (gDepth == kMaxRunningImages) {
    std::fputs("uefi-host: more images running than the guard can watch\n", stderr);
    std::abort();
  }
  Frame frame{};
  if (sigsetjmp(frame.jump, 1) != 0) {
    if (frame.endStatus) {
#if defined(HOST_ADDRESS_SANITIZER)
      // Back from the image's stack, as AddressSanitizer was told it went there.
      const void* hostBottom = nullptr;
      std::size_t hostSize = 0;
      __sanitizer_finish_switch_fiber(frame.fakeStack, &hostBottom, &hostSize);
      __sanitizer_start_switch_fiber(&frame.fakeStack, hostBottom, hostSize);
      __sanitizer_finish_switch_fiber(frame.fakeStack, nullptr, nullptr);
#endif
      const EFI_STATUS status = *frame.endStatus;
      leave();
      return status;
    }
    const bool touchesMemory = frame.signal == SIGSEGV || frame.signal == SIGBUS;
    Fault fault{frame.signal,
                frame.where ? frame.where : whereIs(frame.instruction),
                touchesMemory ? std::optional(frame.address) : std::nullopt,
                frame.signal == SIGSEGV && stack.inGuard(frame.address),
                timeout,
                frame.signal == SIGSYS ? std::optional(frame.systemCall) : std::nullopt,
                {},
                frame.privileged};
    leave();
    return std::unexpected(std::move(fault));
  }
  frame.image = image;
  frame.stack = &stack;
  const Nanoseconds budget = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  frame.deadline = now() + budget;
  if (gDepth > 0) frame.deadline = std::min(frame.deadline, gFrames[gDepth - 1]->deadline);
  // What was written before is out, should this image end the process.
  std::fflush(stdout);
  gFrames[gDepth] = &frame;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gDepth = gDepth + 1;
  publishRunning();
  if (gBeforeFirstImage) std::exchange(gBeforeFirstImage, nullptr)();
  arm(frame.deadline);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  CpuState seen[2];
  std::uint64_t threadPointer[2] = {};
  const EFI_STATUS status = HostCallOnStack(entry, imageHandle, systemTable, stack.top(), &seen, &threadPointer);
  // The image may have blocked the signals the guard needs.
  sigset_t maskLeft;
  pthread_sigmask(SIG_SETMASK, &mask, &maskLeft);
  leave();
  if (std::string changed = changedState(seen, threadPointer, mask, maskLeft); !changed.empty()) {
    return std::unexpected(Fault{0, "", std::nullopt, false, timeout, std::nullopt, std::move(changed)});
  }
  return status;
}

}  // namespace host::isolation
