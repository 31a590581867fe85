// The extended console input, one line per check: the protocol on the
// console-in handle, its refusals, the toggle state, notify functions
// registered and unregistered, then every key there is, read with
// ReadKeyStrokeEx (scenario "ex", the default) or ReadKeyStroke ("plain")
// until none is left.
#include <Protocol/SimpleTextInEx.h>

#include "Probe.h"
#include "Scenario.h"

namespace {

Probe* gSay;

EFI_STATUS EFIAPI Notified(EFI_KEY_DATA* KeyData) {
  gSay->Text(u"notify ")
      .Hex0x(KeyData->Key.ScanCode)
      .Space()
      .Hex0x(KeyData->Key.UnicodeChar)
      .Space()
      .Hex0x(KeyData->KeyState.KeyShiftState)
      .End();
  return EFI_SUCCESS;
}

EFI_GUID gExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  Probe Say(SystemTable);
  gSay = &Say;
  const bool Plain = Is(Scenario(ImageHandle, SystemTable), u"plain");

  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* Ex = nullptr;
  EFI_STATUS Status = Bs->HandleProtocol(SystemTable->ConsoleInHandle, &gExGuid, (VOID**)&Ex);
  Say.Step(u"HandleProtocol", Status).End();
  if (Status != EFI_SUCCESS) return Status;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* Located = nullptr;
  Say.Step(u"LocateProtocol", Bs->LocateProtocol(&gExGuid, nullptr, (VOID**)&Located)).Space().Yes(Located == Ex).End();

  EFI_KEY_TOGGLE_STATE Toggle = EFI_CAPS_LOCK_ACTIVE;
  Say.Step(u"SetState without valid", Ex->SetState(Ex, &Toggle)).End();
  Say.Step(u"SetState null", Ex->SetState(Ex, nullptr)).End();
  Say.Step(u"ReadKeyStrokeEx null", Ex->ReadKeyStrokeEx(Ex, nullptr)).End();
  VOID* Handle = nullptr;
  Say.Step(u"RegisterKeyNotify null", Ex->RegisterKeyNotify(Ex, nullptr, Notified, &Handle)).End();
  Say.Step(u"UnregisterKeyNotify unknown", Ex->UnregisterKeyNotify(Ex, &Handle)).End();
  Toggle = EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE;
  Say.Step(u"SetState", Ex->SetState(Ex, &Toggle)).End();

  // 'q' whatever the shift keys; Up only with no shift key held.
  EFI_KEY_DATA AnyQ = {{0, u'q'}, {0, 0}};
  EFI_KEY_DATA BareUp = {{SCAN_UP, 0}, {EFI_SHIFT_STATE_VALID, 0}};
  VOID* QHandle = nullptr;
  VOID* UpHandle = nullptr;
  Say.Step(u"RegisterKeyNotify q", Ex->RegisterKeyNotify(Ex, &AnyQ, Notified, &QHandle)).End();
  Say.Step(u"RegisterKeyNotify up", Ex->RegisterKeyNotify(Ex, &BareUp, Notified, &UpHandle)).End();
  VOID* Again = nullptr;
  Say.Step(u"RegisterKeyNotify q again", Ex->RegisterKeyNotify(Ex, &AnyQ, Notified, &Again))
      .Space()
      .Yes(Again == QHandle)
      .End();

  for (UINTN Read = 0;; ++Read) {
    // The second 'q' the image reads is no longer notified.
    if (Read == 3) Say.Step(u"UnregisterKeyNotify q", Ex->UnregisterKeyNotify(Ex, QHandle)).End();
    if (Plain) {
      EFI_INPUT_KEY Key = {};
      Status = SystemTable->ConIn->ReadKeyStroke(SystemTable->ConIn, &Key);
      Say.Text(u"key ").Status(Status).Space().Hex0x(Key.ScanCode).Space().Hex0x(Key.UnicodeChar).End();
    } else {
      EFI_KEY_DATA Key = {};
      Status = Ex->ReadKeyStrokeEx(Ex, &Key);
      Say.Text(u"key ")
          .Status(Status)
          .Space()
          .Hex0x(Key.Key.ScanCode)
          .Space()
          .Hex0x(Key.Key.UnicodeChar)
          .Space()
          .Hex0x(Key.KeyState.KeyShiftState)
          .Space()
          .Hex0x(Key.KeyState.KeyToggleState)
          .End();
    }
    if (Status != EFI_SUCCESS) break;
  }
  Say.Step(u"UnregisterKeyNotify up", Ex->UnregisterKeyNotify(Ex, UpHandle)).End();
  Say.Step(u"UnregisterKeyNotify up again", Ex->UnregisterKeyNotify(Ex, UpHandle)).End();
  return EFI_SUCCESS;
}
