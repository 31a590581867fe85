// The boundary between host code and image code, in the one place of each
// width that knows its registers (CallOnStack.cpp for IA32, CallOnStackX64.cpp
// for X64): the switch onto an image's own stack, and the entry of the signal
// handler, each putting back the CPU state host code relies on.
#ifndef HOST_ISOLATION_CALL_ON_STACK_H_
#define HOST_ISOLATION_CALL_ON_STACK_H_

#include <Uefi.h>

#include <signal.h>

#include <cstdint>

namespace host::isolation {

// The state the calling convention has a callee keep, as the trampoline saw it.
struct CpuState {
  std::uint32_t flags;
  std::uint16_t ds, es, fs, gs;
  std::uint16_t x87Control;
  std::uint16_t unused;
  std::uint32_t mxcsr;
};
static_assert(sizeof(CpuState) == 20, "the trampoline writes these offsets");

// Calls entry(ImageHandle, SystemTable) with the stack pointer at `stackTop`
// (16-byte aligned) and returns its result on the caller's stack, with the
// flags, segment registers, x87 control word and MXCSR as they were before.
// seen[0] is the state before the call, seen[1] what image code left; on
// X64 threadPointer likewise holds FS's base, the thread pointer, by value
// (on IA32, whose thread pointer is GS's selector, it is left as it was given).
extern "C" EFI_STATUS HostCallOnStack(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE ImageHandle,
                                      EFI_SYSTEM_TABLE* SystemTable, void* stackTop, CpuState (*seen)[2],
                                      std::uint64_t (*threadPointer)[2]);

// Records the host's segment registers for HostSignalEntry; once, before any image runs.
void captureHostSegments();

// The handler to install for signals that can arrive while image code runs:
// it clears the AC flag and restores the segment registers (on X64 the thread
// pointer too, FS's base, by value, whatever the selector) the host's C
// library reads, which image code may have changed, then calls HostOnSignal.
extern "C" void HostSignalEntry(int signal, siginfo_t* info, void* context);
extern "C" void HostOnSignal(int signal, siginfo_t* info, void* context);

}  // namespace host::isolation

#endif
