// The boundary between host code and image code, in the one place that knows
// the IA32 registers: the switch onto an image's own stack, and the entry of
// the signal handler, each putting back the CPU state host code relies on.
#ifndef HOST_ISOLATION_CALL_ON_STACK_H_
#define HOST_ISOLATION_CALL_ON_STACK_H_

#include <Uefi.h>

#include <signal.h>

namespace host::isolation {

// Calls entry(ImageHandle, SystemTable) with the stack pointer at `stackTop`
// (16-byte aligned) and returns its result on the caller's stack, with the
// flags, segment registers, x87 control word and MXCSR as they were before.
extern "C" EFI_STATUS HostCallOnStack(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE ImageHandle,
                                      EFI_SYSTEM_TABLE* SystemTable, void* stackTop);

// Records the host's segment registers for HostSignalEntry; once, before any image runs.
void captureHostSegments();

// The handler to install for signals that can arrive while image code runs:
// it clears the AC flag and restores the segment registers the host's C
// library reads, which image code may have changed, then calls HostOnSignal.
extern "C" void HostSignalEntry(int signal, siginfo_t* info, void* context);
extern "C" void HostOnSignal(int signal, siginfo_t* info, void* context);

}  // namespace host::isolation

#endif
