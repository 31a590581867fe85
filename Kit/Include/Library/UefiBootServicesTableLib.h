// The globals every image keeps: its own handle, the system table and the boot services.
#ifndef KIT_LIBRARY_UEFI_BOOT_SERVICES_TABLE_LIB_H_
#define KIT_LIBRARY_UEFI_BOOT_SERVICES_TABLE_LIB_H_

#include <Uefi.h>

extern "C" {
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
}

#endif
