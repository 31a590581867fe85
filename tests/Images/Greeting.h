// The protocol the GreetingDriver test image installs on each controller it
// starts on, and the GreetingUser image finds: one member that hands out a
// line of text the driver owns.
#ifndef TESTS_IMAGES_GREETING_H_
#define TESTS_IMAGES_GREETING_H_

#include <Uefi.h>

typedef struct _GREETING_PROTOCOL GREETING_PROTOCOL;
typedef const CHAR16*(EFIAPI* GREETING_TEXT)(GREETING_PROTOCOL* This);

struct _GREETING_PROTOCOL {
  UINT32 Revision;
  GREETING_TEXT Text;
};

inline EFI_GUID gGreetingProtocolGuid = {0x5C1E9A40, 0x2B7D, 0x4F63, {0x9A, 0x18, 0x3E, 0x6B, 0xD0, 0x47, 0xC2, 0x95}};

#endif
