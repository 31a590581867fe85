// EFI_GLOBAL_VARIABLE: the vendor GUID of the variables UEFI itself defines
// (PlatformLang, BootOrder, Boot####, ...).
#ifndef KIT_GUID_GLOBAL_VARIABLE_H_
#define KIT_GUID_GLOBAL_VARIABLE_H_

#include <Uefi/UefiBaseType.h>

#define EFI_GLOBAL_VARIABLE \
  {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}}

// EFI_LOAD_OPTION.Attributes: the boot manager may start this option.
#define LOAD_OPTION_ACTIVE 0x00000001

inline EFI_GUID gEfiGlobalVariableGuid = EFI_GLOBAL_VARIABLE;

#endif
