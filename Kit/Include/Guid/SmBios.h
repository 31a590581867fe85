// The configuration-table GUIDs of the SMBIOS entry points: SMBIOS 3.x (the
// 64-bit "_SM3_" entry point) and the 32-bit "_SM_" one.
#ifndef KIT_GUID_SMBIOS_H_
#define KIT_GUID_SMBIOS_H_

#include <Uefi/UefiBaseType.h>

#define SMBIOS3_TABLE_GUID \
  {0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}}
#define SMBIOS_TABLE_GUID \
  {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

inline EFI_GUID gEfiSmbios3TableGuid = SMBIOS3_TABLE_GUID;
inline EFI_GUID gEfiSmbiosTableGuid = SMBIOS_TABLE_GUID;

#endif
