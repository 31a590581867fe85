// The switch onto an image's own stack.
#ifndef HOST_ISOLATION_CALL_ON_STACK_H_
#define HOST_ISOLATION_CALL_ON_STACK_H_

#include <Uefi.h>

namespace host::isolation {

// Calls entry(ImageHandle, SystemTable) with the stack pointer at `stackTop`
// (16-byte aligned) and returns its result on the caller's stack.
extern "C" EFI_STATUS HostCallOnStack(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE ImageHandle,
                                      EFI_SYSTEM_TABLE* SystemTable, void* stackTop);

}  // namespace host::isolation

#endif
