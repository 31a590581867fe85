// The C runtime's state: one zero-filled block from the pool, alive while main runs.
#ifndef KIT_LIBRARY_LIB_C_INTERNAL_H_
#define KIT_LIBRARY_LIB_C_INTERNAL_H_

#include <Uefi.h>

#define ENODEV 19

struct CONSOLE_DEVICE;

// A standard stream: open while Device is set. Writes would go straight to
// the console, so a stream never holds anything to flush at exit.
struct STREAM {
  CONST CONSOLE_DEVICE* Device;
  BOOLEAN Writable;
};

struct LIBC_STATE {
  STREAM StdIn;
  STREAM StdOut;
  STREAM StdErr;
  int Errno;            // the C library's error number of the last failure
  EFI_STATUS EfiErrno;  // the last EFI status the runtime recorded
};

// Opens stdin, stdout and stderr in that order, stopping at the first that
// fails; FALSE then, with Errno and EfiErrno saying why.
BOOLEAN OpenStandardStreams(LIBC_STATE& State);

// The C library's text for an error number.
CONST CHAR8* StrError(int Errno);

#endif
