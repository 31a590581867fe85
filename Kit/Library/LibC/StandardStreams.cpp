#include "LibCInternal.h"

#include <Library/UefiBootServicesTableLib.h>

struct CONSOLE_DEVICE {
  STREAM LIBC_STATE::*Stream;  // the standard stream it backs
  UINTN ProtocolOffset;        // where the system table holds the device's protocol
  BOOLEAN Writable;
};

namespace {
// In the order the streams open: stdin, stdout, stderr.
constexpr CONSOLE_DEVICE kConsoleDevices[] = {
    {&LIBC_STATE::StdIn, offsetof(EFI_SYSTEM_TABLE, ConIn), FALSE},
    {&LIBC_STATE::StdOut, offsetof(EFI_SYSTEM_TABLE, ConOut), TRUE},
    {&LIBC_STATE::StdErr, offsetof(EFI_SYSTEM_TABLE, StdErr), TRUE},
};
}  // namespace

BOOLEAN OpenStandardStreams(LIBC_STATE& State) {
  for (CONST CONSOLE_DEVICE& Device : kConsoleDevices) {
    if (*(VOID**)((UINT8*)gST + Device.ProtocolOffset) == NULL) {
      State.Errno = ENODEV;
      State.EfiErrno = EFI_NOT_FOUND;
      return FALSE;
    }
    State.*Device.Stream = {&Device, Device.Writable};
  }
  return TRUE;
}
