#include <Library/BaseLib.h>

#include "LibCInternal.h"

#include <Library/UefiBootServicesTableLib.h>

struct CONSOLE_DEVICE {
  CONST CHAR8 *Name;
  UINTN ProtocolOffset;  // where the system table holds the device's protocol
  BOOLEAN Readable;
  BOOLEAN Writable;
};

namespace {
constexpr CONSOLE_DEVICE kConsoleDevices[] = {
    {"stdin:", offsetof(EFI_SYSTEM_TABLE, ConIn), TRUE, FALSE},
    {"stdout:", offsetof(EFI_SYSTEM_TABLE, ConOut), FALSE, TRUE},
    {"stderr:", offsetof(EFI_SYSTEM_TABLE, StdErr), FALSE, TRUE},
};

BOOLEAN Fail(LIBC_STATE &State, int Errno, EFI_STATUS Status) {
  State.Errno = Errno;
  State.EfiErrno = Status;
  return FALSE;
}

// Mode is "r" or "w", as fopen takes it.
BOOLEAN OpenStream(LIBC_STATE &State, STREAM &Stream, CONST CHAR8 *Path, CONST CHAR8 *Mode) {
  for (CONST CONSOLE_DEVICE &Device : kConsoleDevices) {
    if (AsciiStrCmp(Device.Name, Path) != 0) {
      continue;
    }
    BOOLEAN Writable = Mode[0] == 'w';
    if (Writable ? !Device.Writable : !Device.Readable) {
      return Fail(State, EACCES, EFI_ACCESS_DENIED);
    }
    if (*(VOID **)((UINT8 *)gST + Device.ProtocolOffset) == NULL) {
      return Fail(State, ENODEV, EFI_NOT_FOUND);
    }
    Stream = {&Device, Writable};
    return TRUE;
  }
  return Fail(State, ENOENT, EFI_NOT_FOUND);
}
}  // namespace

BOOLEAN OpenStandardStreams(LIBC_STATE &State) {
  return OpenStream(State, State.StdIn, "stdin:", "r") && OpenStream(State, State.StdOut, "stdout:", "w") &&
         OpenStream(State, State.StdErr, "stderr:", "w");
}

