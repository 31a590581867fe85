// The entry the firmware calls for a driver. A driver whose ENTRY_POINT
// succeeds stays loaded, its libraries with it: their destructors run only
// when it fails and the firmware unloads it.
#include <Library/UefiDriverEntryPoint.h>

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable) {
  ProcessLibraryConstructorList(ImageHandle, SystemTable);
  EFI_STATUS Status = ProcessModuleEntryPointList(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) ProcessLibraryDestructorList(ImageHandle, SystemTable);
  return Status;
}
