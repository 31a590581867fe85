// Events, timers and notify functions, one line per check. Scenarios: none
// (every check), "keys" (reads keys until a 'q'), "pause" (waits for one key),
// "leave" (ends with a periodic timer armed and its notify function set).
#include "Probe.h"
#include "Scenario.h"

namespace {

// Global because the notify functions need it and are handed only their event and context.
EFI_BOOT_SERVICES* gBs;

// Passed as the Context of a notify function, which fills it in while UefiMain is inside a boot
// service; UefiMain then prints it.
struct Count {
  UINTN Calls;
  EFI_TPL Tpl;  // the level the last call ran at
};

// RaiseTPL returns the level it replaces, so raising and restoring at once reads the current one.
// TPL_HIGH_LEVEL is used because raising to a level below the current one is not allowed.
EFI_TPL CurrentTpl() {
  const EFI_TPL Tpl = gBs->RaiseTPL(TPL_HIGH_LEVEL);
  gBs->RestoreTPL(Tpl);
  return Tpl;
}

VOID EFIAPI Counting(EFI_EVENT Event, VOID* Context) {
  (VOID) Event;
  Count* C = (Count*)Context;
  ++C->Calls;
  C->Tpl = CurrentTpl();
}

// Signals its event on its third call, as a notify function that polls a device would.
VOID EFIAPI ReadyOnThird(EFI_EVENT Event, VOID* Context) {
  Count* C = (Count*)Context;
  // The equality signals once, at the third call; the number of calls printed later shows how
  // often the wait polled.
  if (++C->Calls == 3) gBs->SignalEvent(Event);
}

EFI_GUID gGroup = {0x4C7A1E93, 0x2B5D, 0x4F08, {0x9E, 0x61, 0x3A, 0xD8, 0x57, 0x0C, 0xB4, 0x21}};

constexpr UINT64 kMillisecond = 10000;  // in the 100 ns units of SetTimer

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gBs = SystemTable->BootServices;
  Probe Say(SystemTable);
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* In = SystemTable->ConIn;
  // No wait on a single event can return 99, so where Index is printed it shows whether the call
  // wrote to it.
  UINTN Index = 99;

  if (Is(Name, u"keys")) {
    for (;;) {
      // Cleared on each round, so that a stroke which could not be read does not show the previous
      // key.
      EFI_INPUT_KEY Key{};
      gBs->WaitForEvent(1, &In->WaitForKey, &Index);
      const EFI_STATUS Status = In->ReadKeyStroke(In, &Key);
      Say.Text(u"key ").Hex0x(Status).Text(u" ").Hex0x(Key.ScanCode).Text(u" ").Hex0x(Key.UnicodeChar).End();
      if (Key.UnicodeChar == u'q') return EFI_SUCCESS;
    }
  }
  if (Is(Name, u"pause")) {
    EFI_INPUT_KEY Key{};
    // Reads before any wait, to show the status without one; a key already pending would be taken
    // here and not end the wait below.
    Say.Text(u"ReadKeyStroke ").Hex0x(In->ReadKeyStroke(In, &Key)).End();
    gBs->WaitForEvent(1, &In->WaitForKey, &Index);
    Say.Text(u"a key came").End();
    return EFI_SUCCESS;
  }
  // Static, because the timer armed in "leave" still points at it when UefiMain returns.
  static Count Left{};
  if (Is(Name, u"leave")) {
    EFI_EVENT Periodic = nullptr;
    gBs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counting, &Left, &Periodic);
    Say.Text(u"SetTimer(Periodic 1 ms) ").Hex0x(gBs->SetTimer(Periodic, TimerPeriodic, kMillisecond)).End();
    return EFI_SUCCESS;
  }

  EFI_EVENT Timer = nullptr;
  Say.Text(u"CreateEvent(TIMER) ").Hex0x(gBs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer)).End();
  Say.Text(u"CheckEvent(unset timer) ").Hex0x(gBs->CheckEvent(Timer)).End();
  // A minute, so that however loaded the machine, the check comes first.
  Say.Text(u"SetTimer(Relative 1 min) ").Hex0x(gBs->SetTimer(Timer, TimerRelative, 60000 * kMillisecond)).End();
  Say.Text(u"CheckEvent(at once) ").Hex0x(gBs->CheckEvent(Timer)).End();
  // Setting a timer again replaces its earlier setting, so the wait below ends after 20 ms and not
  // after the minute.
  Say.Text(u"SetTimer(Relative 20 ms) ").Hex0x(gBs->SetTimer(Timer, TimerRelative, 20 * kMillisecond)).End();
  Say.Text(u"WaitForEvent ").Hex0x(gBs->WaitForEvent(1, &Timer, &Index)).Text(u" Index ").Dec(Index).End();
  // A wait that succeeds also clears the event's signal, and a relative timer fires only once, so
  // this check should find nothing.
  Say.Text(u"CheckEvent(after the wait) ").Hex0x(gBs->CheckEvent(Timer)).End();
  Say.Text(u"SetTimer(Periodic 5 ms) ").Hex0x(gBs->SetTimer(Timer, TimerPeriodic, 5 * kMillisecond)).End();
  UINTN Fired = 0;
  // Each wait uses up one signal, so three successes need the periodic timer to fire again without
  // being set again.
  for (int Tick = 0; Tick < 3; ++Tick) Fired += gBs->WaitForEvent(1, &Timer, &Index) == EFI_SUCCESS;
  Say.Text(u"  three waits end ").Dec(Fired).End();
  Say.Text(u"SetTimer(Cancel) ").Hex0x(gBs->SetTimer(Timer, TimerCancel, 0)).End();

  static Count Signals{};
  EFI_EVENT Signal = nullptr;
  Say.Text(u"CreateEvent(NOTIFY_SIGNAL, CALLBACK) ")
      .Hex0x(gBs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counting, &Signals, &Signal))
      .End();
  // At TPL_APPLICATION nothing holds a TPL_CALLBACK notification back, so Counting runs before
  // SignalEvent returns and the next line can print its result.
  Say.Text(u"SignalEvent ").Hex0x(gBs->SignalEvent(Signal)).End();
  Say.Text(u"  notified once, at TPL ").Dec(Signals.Calls).Text(u" ").Dec(Signals.Tpl).End();
  Say.Text(u"  back at TPL ").Dec(CurrentTpl()).End();
  // An event of this kind calls its function when signalled and cannot be checked or waited for;
  // this call and the next show the statuses for trying.
  Say.Text(u"CheckEvent(NOTIFY_SIGNAL) ").Hex0x(gBs->CheckEvent(Signal)).End();
  Index = 99;
  Say.Text(u"WaitForEvent(NOTIFY_SIGNAL) ")
      .Hex0x(gBs->WaitForEvent(1, &Signal, &Index))
      .Text(u" Index ")
      .Dec(Index)
      .End();
  // Old stays the application's level and is used to come back twice, here and after the
  // TPL_CALLBACK checks.
  const EFI_TPL Old = gBs->RaiseTPL(TPL_NOTIFY);
  gBs->SignalEvent(Signal);
  Say.Text(u"  at TPL_NOTIFY the notification waits ").Dec(Signals.Calls).End();
  gBs->RestoreTPL(Old);
  Say.Text(u"  RestoreTPL runs it ").Dec(Signals.Calls).End();
  // A notification waits for the TPL to drop below its own level, not merely to its level.
  gBs->RaiseTPL(TPL_CALLBACK);
  gBs->SignalEvent(Signal);
  // The count should still be 2, one call from the first signal and one from the RestoreTPL above.
  Say.Text(u"  at its own TPL the notification waits ").Dec(Signals.Calls).End();
  static Count Urgent{};
  EFI_EVENT UrgentSignal = nullptr;
  // TPL_NOTIFY lies above the current TPL_CALLBACK, so this notification need not wait, while the
  // one signalled before it still does.
  gBs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Counting, &Urgent, &UrgentSignal);
  gBs->SignalEvent(UrgentSignal);
  Say.Text(u"  a TPL_NOTIFY one runs at once ").Dec(Urgent.Calls).Text(u" at TPL ").Dec(Urgent.Tpl).End();
  gBs->RestoreTPL(Old);
  Say.Text(u"  RestoreTPL runs the waiting one ").Dec(Signals.Calls).Text(u" at TPL ").Dec(Signals.Tpl).End();
  // Asks for a level below the lowest one; CurrentTpl then shows what the firmware made of it.
  gBs->RestoreTPL(TPL_APPLICATION - 1);
  Say.Text(u"RestoreTPL below TPL_APPLICATION leaves TPL ").Dec(CurrentTpl()).End();
  gBs->CloseEvent(UrgentSignal);

  static Count Timed{};
  EFI_EVENT TimedSignal = nullptr;
  gBs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Counting, &Timed, &TimedSignal);
  gBs->SetTimer(TimedSignal, TimerRelative, 5 * kMillisecond);
  // Stall counts microseconds and SetTimer units of 100 ns: this is 30 ms, well past the timer's 5
  // ms.
  gBs->Stall(30000);
  Say.Text(u"a timer's notify function runs during Stall ").Dec(Timed.Calls).Text(u" at TPL ").Dec(Timed.Tpl).End();

  static Count Polls{};
  EFI_EVENT Polled = nullptr;
  // With EVT_NOTIFY_WAIT the function runs whenever the event is checked and not yet signalled, so
  // the wait itself drives ReadyOnThird to its third call.
  gBs->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, ReadyOnThird, &Polls, &Polled);
  Say.Text(u"WaitForEvent(NOTIFY_WAIT) ")
      .Hex0x(gBs->WaitForEvent(1, &Polled, &Index))
      .Text(u" after ")
      .Dec(Polls.Calls)
      .Text(u" checks")
      .End();

  static Count First{};
  static Count Second{};
  EFI_EVENT One = nullptr;
  EFI_EVENT Two = nullptr;
  // Both events carry the same group GUID and have their own counters, so signalling One alone
  // should raise both counts.
  gBs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counting, &First, &gGroup, &One);
  gBs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counting, &Second, &gGroup, &Two);
  gBs->SignalEvent(One);
  Say.Text(u"SignalEvent on a group signals each member ").Dec(First.Calls).Text(u" ").Dec(Second.Calls).End();

  // Receives the results of the creations below that are meant to be refused, so it is not among
  // the events closed at the end.
  EFI_EVENT Bad = nullptr;
  Say.Text(u"CreateEvent(NOTIFY_SIGNAL, no function) ")
      .Hex0x(gBs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Bad))
      .End();
  Say.Text(u"CreateEvent(NOTIFY_SIGNAL, HIGH_LEVEL) ")
      .Hex0x(gBs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, Counting, nullptr, &Bad))
      .End();
  Say.Text(u"CreateEvent(NOTIFY_WAIT|NOTIFY_SIGNAL) ")
      .Hex0x(gBs->CreateEvent(EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counting, nullptr, &Bad))
      .End();
  Say.Text(u"CreateEvent(Event NULL) ").Hex0x(gBs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, nullptr)).End();
  // Signal was created without EVT_TIMER.
  Say.Text(u"SetTimer(not a timer) ").Hex0x(gBs->SetTimer(Signal, TimerRelative, 1)).End();
  Say.Text(u"WaitForEvent(0 events) ").Hex0x(gBs->WaitForEvent(0, &Timer, &Index)).End();
  // WaitForEvent may be called only at TPL_APPLICATION; the level is put back below so that the
  // remaining checks run at it.
  gBs->RaiseTPL(TPL_CALLBACK);
  Say.Text(u"WaitForEvent(at TPL_CALLBACK) ").Hex0x(gBs->WaitForEvent(1, &Timer, &Index)).End();
  gBs->RestoreTPL(TPL_APPLICATION);

  Say.Text(u"CloseEvent ").Hex0x(gBs->CloseEvent(Timer)).End();
  // Timer still holds the old handle value, which this call and the next pass on purpose to see
  // the status for a closed event.
  Say.Text(u"CloseEvent(closed) ").Hex0x(gBs->CloseEvent(Timer)).End();
  Say.Text(u"CheckEvent(closed) ").Hex0x(gBs->CheckEvent(Timer)).End();
  Say.Text(u"CloseEvent(WaitForKey) ").Hex0x(gBs->CloseEvent(In->WaitForKey)).End();
  // Timer and UrgentSignal are missing here because they are closed above. The others must go
  // before the image ends, as their notify functions lie in it.
  EFI_EVENT Rest[] = {Signal, TimedSignal, Polled, One, Two};
  for (EFI_EVENT Event : Rest) gBs->CloseEvent(Event);
  return EFI_SUCCESS;
}
