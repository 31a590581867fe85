// Everything an image needs to talk to the firmware.
#ifndef KIT_UEFI_H_
#define KIT_UEFI_H_

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiTables.h>

#endif
