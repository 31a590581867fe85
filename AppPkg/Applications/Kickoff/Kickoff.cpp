// Kickoff: has the running shell execute a fixed command line as its child.
// Its exit status tells what became of that command.
#include <Library/LibCMain.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {
// Writable, because the shell's Execute takes the line as CHAR16 *.
CHAR16 mCommandLine[] = u"recite.efi a1 b2 c3";
static_assert(sizeof(mCommandLine) == 40, "19 code units and the NUL");
}  // namespace

int main(int Argc, CHAR16** Argv) {
  (VOID) Argc;
  (VOID) Argv;
  EFI_HANDLE ParentHandle = gImageHandle;
  EFI_STATUS ChildStatus = EFI_SUCCESS;
  EFI_STATUS Status = ShellExecute(&ParentHandle, mCommandLine, FALSE, NULL, &ChildStatus);
  return StatusToMainResult(Status != EFI_SUCCESS ? Status : ChildStatus);
}
