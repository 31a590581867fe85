// The image entry of a UEFI driver, and the lists the build generates for
// each module from its module description.
#ifndef KIT_LIBRARY_UEFI_DRIVER_ENTRY_POINT_H_
#define KIT_LIBRARY_UEFI_DRIVER_ENTRY_POINT_H_

#include <Uefi.h>

extern "C" {
// What the firmware calls: constructors, the module's ENTRY_POINT, and the destructors when it fails.
EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Generated: the library constructors in dependency order, their results ignored.
VOID EFIAPI ProcessLibraryConstructorList(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
// Generated: calls the module's ENTRY_POINT.
EFI_STATUS EFIAPI ProcessModuleEntryPointList(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
// Generated: the library destructors in reverse dependency order.
VOID EFIAPI ProcessLibraryDestructorList(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
}

#endif
