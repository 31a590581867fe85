// EFI_DEVICE_PATH_PROTOCOL: the generic node header; the kit only passes device paths along.
#ifndef KIT_PROTOCOL_DEVICE_PATH_H_
#define KIT_PROTOCOL_DEVICE_PATH_H_

#include <Uefi/UefiBaseType.h>

typedef struct {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
} EFI_DEVICE_PATH_PROTOCOL;

static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "DEVICE_PATH node header layout");

#endif
