// EFI_SIMPLE_TEXT_INPUT_PROTOCOL: the console input that ConIn points at.
#ifndef KIT_PROTOCOL_SIMPLE_TEXT_IN_H_
#define KIT_PROTOCOL_SIMPLE_TEXT_IN_H_

#include <Uefi/UefiBaseType.h>

#define EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID \
  {0x387477C1, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

// Declared ahead of its body because the function types below take a This pointer to it, while the
// structure in turn holds members of those types.
typedef struct _EFI_SIMPLE_TEXT_INPUT_PROTOCOL EFI_SIMPLE_TEXT_INPUT_PROTOCOL;

// One key press: a key that yields a character has ScanCode 0, and a key such as an arrow has
// UnicodeChar 0 and is told by its ScanCode.
typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
} EFI_INPUT_KEY;

typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET)(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This,
                                            IN BOOLEAN ExtendedVerification);
// Does not wait: with no key pending it returns EFI_NOT_READY, so a caller that wants to block
// waits on WaitForKey first.
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY)(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This,
                                               OUT EFI_INPUT_KEY *Key);

struct _EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_INPUT_RESET Reset;
  EFI_INPUT_READ_KEY ReadKeyStroke;
  EFI_EVENT WaitForKey;
};

static_assert(sizeof(EFI_INPUT_KEY) == 4, "EFI_INPUT_KEY layout");
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL) == EFI_BY_WIDTH(12, 24), "SIMPLE_TEXT_INPUT layout");

inline EFI_GUID gEfiSimpleTextInProtocolGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;

#endif
