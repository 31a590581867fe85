// The event groups firmware signals as the machine passes from boot services
// to the OS: before ExitBootServices checks anything, as it succeeds, and as
// SetVirtualAddressMap moves the runtime services.
#ifndef KIT_GUID_EVENT_GROUP_H_
#define KIT_GUID_EVENT_GROUP_H_

#include <Uefi/UefiBaseType.h>

#define EFI_EVENT_GROUP_EXIT_BOOT_SERVICES \
  {0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}}
#define EFI_EVENT_GROUP_BEFORE_EXIT_BOOT_SERVICES \
  {0x8BE0E274, 0x3970, 0x4B44, {0x80, 0xC5, 0x1A, 0xB9, 0x50, 0x2F, 0x3B, 0xFC}}
#define EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE \
  {0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}}

inline EFI_GUID gEfiEventExitBootServicesGuid = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
inline EFI_GUID gEfiEventBeforeExitBootServicesGuid = EFI_EVENT_GROUP_BEFORE_EXIT_BOOT_SERVICES;
inline EFI_GUID gEfiEventVirtualAddressChangeGuid = EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;

#endif
