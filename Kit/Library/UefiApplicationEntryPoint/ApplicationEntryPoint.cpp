// The entry the firmware calls. The module's exit status is whatever its
// ENTRY_POINT returns, unchanged.
#include <Library/UefiApplicationEntryPoint.h>

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  ProcessLibraryConstructorList(ImageHandle, SystemTable);
  EFI_STATUS Status = ProcessModuleEntryPointList(ImageHandle, SystemTable);
  ProcessLibraryDestructorList(ImageHandle, SystemTable);
  return Status;
}
