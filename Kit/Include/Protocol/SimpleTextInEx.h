// EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL: the console input's keys with their shift
// and toggle state, the toggle state set, and functions called on given keys.
// Installed on the console-in handle beside EFI_SIMPLE_TEXT_INPUT_PROTOCOL.
#ifndef KIT_PROTOCOL_SIMPLE_TEXT_IN_EX_H_
#define KIT_PROTOCOL_SIMPLE_TEXT_IN_EX_H_

#include <Protocol/SimpleTextIn.h>
#include <Uefi/UefiBaseType.h>

// Extends plain console input with modifier and toggle state. A caller waits on WaitForKeyEx, then
// takes a key with ReadKeyStrokeEx, which fills an EFI_KEY_DATA: the key itself and the state that
// went with it. The same structure describes the key to watch for when a function is registered.
// Both state fields carry a valid bit that has to be tested before the others.
#define EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID \
  {0xDD9E7534, 0x7762, 0x4698, {0x8C, 0x14, 0xF5, 0x85, 0x17, 0xA6, 0x25, 0xAA}}

// The scan codes of keys that have no character.
#define SCAN_NULL 0x0000
#define SCAN_UP 0x0001
#define SCAN_DOWN 0x0002
#define SCAN_RIGHT 0x0003
#define SCAN_LEFT 0x0004
#define SCAN_HOME 0x0005
#define SCAN_END 0x0006
#define SCAN_INSERT 0x0007
#define SCAN_DELETE 0x0008
#define SCAN_PAGE_UP 0x0009
#define SCAN_PAGE_DOWN 0x000A
// The function keys run on without a gap up to F12, so Fn is SCAN_F1 + n - 1: F5 is 0x0B + 4 =
// 0x0F.
#define SCAN_F1 0x000B
#define SCAN_F2 0x000C
#define SCAN_F3 0x000D
#define SCAN_F4 0x000E
#define SCAN_F5 0x000F
#define SCAN_F6 0x0010
#define SCAN_F7 0x0011
#define SCAN_F8 0x0012
#define SCAN_F9 0x0013
#define SCAN_F10 0x0014
#define SCAN_F11 0x0015
#define SCAN_F12 0x0016
#define SCAN_ESC 0x0017

// KeyShiftState: valid only with EFI_SHIFT_STATE_VALID set.
#define EFI_SHIFT_STATE_VALID 0x80000000
// Left and right keys have separate bits, so a test for either Shift needs both, 0x3. A state of
// 0x80000008 is valid with left Control held.
#define EFI_RIGHT_SHIFT_PRESSED 0x00000001
#define EFI_LEFT_SHIFT_PRESSED 0x00000002
#define EFI_RIGHT_CONTROL_PRESSED 0x00000004
#define EFI_LEFT_CONTROL_PRESSED 0x00000008
#define EFI_RIGHT_ALT_PRESSED 0x00000010
#define EFI_LEFT_ALT_PRESSED 0x00000020
#define EFI_RIGHT_LOGO_PRESSED 0x00000040
#define EFI_LEFT_LOGO_PRESSED 0x00000080
#define EFI_MENU_KEY_PRESSED 0x00000100
#define EFI_SYS_REQ_PRESSED 0x00000200

// KeyToggleState: valid only with EFI_TOGGLE_STATE_VALID set.
typedef UINT8 EFI_KEY_TOGGLE_STATE;
#define EFI_TOGGLE_STATE_VALID 0x80
// Set through SetState, it asks for partial keystrokes too, such as a modifier pressed alone.
#define EFI_KEY_STATE_EXPOSED 0x40
#define EFI_SCROLL_LOCK_ACTIVE 0x01
#define EFI_NUM_LOCK_ACTIVE 0x02
// Given to SetState together with the valid bit: 0x84 turns Caps Lock on and the other two locks
// off.
#define EFI_CAPS_LOCK_ACTIVE 0x04

typedef struct {
  UINT32 KeyShiftState;
  EFI_KEY_TOGGLE_STATE KeyToggleState;
} EFI_KEY_STATE;

typedef struct {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
} EFI_KEY_DATA;

typedef struct _EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET_EX)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                               IN BOOLEAN ExtendedVerification);
// Does not wait: with no key pending it returns EFI_NOT_READY.
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY_EX)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                  OUT EFI_KEY_DATA *KeyData);
typedef EFI_STATUS(EFIAPI *EFI_SET_STATE)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                          IN EFI_KEY_TOGGLE_STATE *KeyToggleState);
typedef EFI_STATUS(EFIAPI *EFI_KEY_NOTIFY_FUNCTION)(IN EFI_KEY_DATA *KeyData);
// The handle returned in NotifyHandle is what UnregisterKeyNotify takes later, so the caller has
// to keep it.
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_KEYSTROKE_NOTIFY)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                          IN EFI_KEY_DATA *KeyData,
                                                          IN EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                          OUT VOID **NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_UNREGISTER_KEYSTROKE_NOTIFY)(IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                            IN VOID *NotificationHandle);

struct _EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  EFI_INPUT_RESET_EX Reset;
  EFI_INPUT_READ_KEY_EX ReadKeyStrokeEx;
  // An event for WaitForEvent, not a function, though it fills a pointer-sized slot among them.
  EFI_EVENT WaitForKeyEx;
  EFI_SET_STATE SetState;
  EFI_REGISTER_KEYSTROKE_NOTIFY RegisterKeyNotify;
  EFI_UNREGISTER_KEYSTROKE_NOTIFY UnregisterKeyNotify;
};

// KeyToggleState is one byte followed by three of padding, which makes the state 8 bytes; the
// 4-byte key before it gives 12.
static_assert(sizeof(EFI_KEY_STATE) == 8 && sizeof(EFI_KEY_DATA) == 12, "EFI_KEY_DATA layout");
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL) == EFI_BY_WIDTH(24, 48), "SIMPLE_TEXT_INPUT_EX layout");

inline EFI_GUID gEfiSimpleTextInputExProtocolGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;

#endif
