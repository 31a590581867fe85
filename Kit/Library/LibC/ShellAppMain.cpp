// The C runtime entry: sets up the runtime, calls main once with the shell's
// UCS-2 argument vector and hands main's int back as the status it stands for.
#include <Library/LibCMain.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCEntryLib.h>
#include <Library/UefiLib.h>

#include "LibCInternal.h"

extern "C" INTN EFIAPI ShellAppMain(IN UINTN Argc, IN CHAR16** Argv) {
  LIBC_STATE* State = (LIBC_STATE*)AllocateZeroPool(sizeof(LIBC_STATE));
  if (State == NULL) {
    return (INTN)EFI_OUT_OF_RESOURCES;
  }
  // A stream that cannot be opened is reported and the program still runs.
  if (!OpenStandardStreams(*State)) {
    Print(u"ERROR Initializing Standard IO: %a.\n    %r\n", StrError(State->Errno), State->EfiErrno);
  }
  int Result = main((int)Argc, Argv);
  FreePool(State);
  return (INTN)MainResultToStatus(Result);
}
