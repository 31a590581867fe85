// Event, timer and task priority services. Waiting sleeps until the next
// timer falls due, never past the image's time; a wait that nothing can end
// ends the image with one line, rather than leaving it to spin to its timeout.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Isolation/Containment.h"
#include "Support/Describe.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>

namespace host::fw {
namespace {

// How often a wait looks again at events whose notify functions check for them.
constexpr auto kRecheck = std::chrono::milliseconds(1);

Events& events() { return activeFirmware().events(); }
Trace& trace() { return activeFirmware().trace(); }

constexpr TraceField kEvent{"Event", show::pointer};
constexpr TraceService kRaiseTpl{"BootServices.RaiseTPL", {{"NewTpl", show::decimal}}, {{"", show::decimal}}};
constexpr TraceService kRestoreTpl{"BootServices.RestoreTPL", {{"OldTpl", show::decimal}}};
constexpr TraceService kCreateEvent{"BootServices.CreateEvent",
                                    {{"Type", show::hex},
                                     {"NotifyTpl", show::decimal},
                                     {"NotifyFunction", show::pointer},
                                     {"NotifyContext", show::pointer},
                                     kEvent},
                                    {{"*Event", show::pointer}}};
constexpr TraceService kCreateEventEx{"BootServices.CreateEventEx",
                                      {{"Type", show::hex},
                                       {"NotifyTpl", show::decimal},
                                       {"NotifyFunction", show::pointer},
                                       {"NotifyContext", show::pointer},
                                       {"EventGroup", show::guid},
                                       kEvent},
                                      {{"*Event", show::pointer}}};
constexpr TraceService kSetTimer{"BootServices.SetTimer",
                                 {kEvent, {"Type", show::decimal}, {"TriggerTime", show::decimal}}};
constexpr TraceService kSignalEvent{"BootServices.SignalEvent", {kEvent}};
constexpr TraceService kCloseEvent{"BootServices.CloseEvent", {kEvent}};
constexpr TraceService kCheckEvent{"BootServices.CheckEvent", {kEvent}};
// There are two results: the index of the event that ended the wait, and a nameless text that says
// why a wait was refused or given up. In those cases an empty TraceValue takes the place of the
// index.
constexpr TraceService kWaitForEvent{"BootServices.WaitForEvent",
                                     {{"NumberOfEvents", show::decimal}, kEvent, {"Index", show::pointer}},
                                     {{"*Index", show::decimal}, {"", show::text}}};

// Serves both CreateEvent and CreateEventEx; the former passes a null group. The running image is
// handed over with the event, and *event is written only on success.
EFI_STATUS create(const TraceService& service, const TraceValues& arguments, UINT32 type, EFI_TPL notifyTpl,
                  EFI_EVENT_NOTIFY notify, const VOID* context, const EFI_GUID* group, EFI_EVENT* event) {
  // Tested before anything is made, since an event whose handle cannot be returned could never be
  // closed by the image.
  if (!event) return trace().record(service, arguments, EFI_INVALID_PARAMETER);
  const auto created = events().create(type, notifyTpl, notify, const_cast<VOID*>(context), group,
                                       activeFirmware().images().current());
  if (!created) return trace().record(service, arguments, created.error());
  *event = *created;
  return trace().record(service, arguments, EFI_SUCCESS, {*event});
}

// Sleeps until `until` at the latest, and never past the running image's time.
void sleepUntil(EventClock::time_point until) {
  // With a limit in force the earlier time wins: an image with 3 ms left sleeps 3 ms even if its
  // next timer is 10 ms away. With no limit, `until` stands.
  if (const auto left = isolation::innermostTimeLeft()) {
    until = std::min(until, EventClock::now() + std::chrono::duration_cast<EventClock::duration>(*left));
  }
  // Splits the time into whole seconds and the rest in nanoseconds: 12.25 s becomes 12 and
  // 250000000.
  const auto since = until.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec at{static_cast<time_t>(seconds.count()),
                    static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
  // The deadline is absolute, so a sleep cut short by a signal starts again without getting
  // longer, and one already past returns at once. This needs EventClock to count from the same
  // origin as CLOCK_MONOTONIC.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// Ends the running image, with EFI_ABORTED, when nothing can end its wait:
// does not return, and holds nothing that needs destroying when it ends it.
void endStuckWait(bool forKeys) {
  {
    // The inner block closes before exitCurrent is called, so the strings built for the message
    // are destroyed although control does not come back.
    const std::string_view name = isolation::runningImageName();
    activeFirmware().diagnose(
        concat({name, forKeys ? " waits for a key, and no key is left to read (give keys with --keys)"
                              : " waits for events that nothing can signal"}));
    trace().record(kWaitForEvent, {}, EFI_ABORTED, {TraceValue{}, "nothing can end the wait: the image ends"});
  }
  activeFirmware().images().exitCurrent(EFI_ABORTED, {});
}

}  // namespace

// Lets time go by while timers keep working: it polls, then sleeps to the next due timer or to
// `until`, whichever is earlier. `where` names the call for the report if the image's time runs
// out.
void passTime(EventClock::time_point until, const char* where) {
  for (;;) {
    // The poll comes before the test of the clock, so timers that are due get their turn even when
    // `until` has already passed.
    events().poll();
    if (EventClock::now() >= until) return;
    sleepUntil(std::min(until, events().nextDue().value_or(until)));
    if (isolation::outOfTime()) isolation::stopOutOfTime(where);
  }
}

EFI_TPL EFIAPI raiseTpl(EFI_TPL newTpl) {
  const EFI_TPL old = events().raise(newTpl);
  // The level is raised first because the old one, which the caller needs for RestoreTPL, is the
  // result to record.
  trace().recordValue(kRaiseTpl, {newTpl}, {old});
  return old;
}

VOID EFIAPI restoreTpl(EFI_TPL oldTpl) {
  // Recorded first, so that whatever the lower level lets run comes after this call in the trace.
  trace().recordValue(kRestoreTpl, {oldTpl});
  events().restore(oldTpl);
}

EFI_STATUS EFIAPI createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID* context,
                              EFI_EVENT* event) {
  // The function pointer is cast only so that the trace can show its address; the event gets
  // `notify` itself.
  return create(kCreateEvent, {type, notifyTpl, reinterpret_cast<const void*>(notify), context, event}, type,
                notifyTpl, notify, context, nullptr, event);
}

EFI_STATUS EFIAPI createEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID* context,
                                const EFI_GUID* group, EFI_EVENT* event) {
  return create(kCreateEventEx, {type, notifyTpl, reinterpret_cast<const void*>(notify), context, group, event},
                type, notifyTpl, notify, context, group, event);
}

EFI_STATUS EFIAPI setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  const UINT32 delay = rawValue(type);
  // setTimer runs while the arguments are evaluated, so the record is made afterwards and holds
  // its real status.
  return trace().record(kSetTimer, {event, delay, triggerTime}, events().setTimer(event, delay, triggerTime));
}

// Recorded before the signal, so that the notify functions it runs follow it in the trace.
EFI_STATUS EFIAPI signalEvent(EFI_EVENT event) {
  trace().record(kSignalEvent, {event}, EFI_SUCCESS);
  return events().signal(event);
}

// The event is already closed when the record is made; the trace gets only the handle's value.
EFI_STATUS EFIAPI closeEvent(EFI_EVENT event) { return trace().record(kCloseEvent, {event}, events().close(event)); }

EFI_STATUS EFIAPI checkEvent(EFI_EVENT event) {
  // Without this poll, a timer that fell due since the last one would still count as not ready.
  events().poll();
  return trace().record(kCheckEvent, {event}, events().check(event));
}

EFI_STATUS EFIAPI waitForEvent(UINTN numberOfEvents, EFI_EVENT* event, UINTN* index) {
  const TraceValues arguments{numberOfEvents, event, index};
  if (numberOfEvents == 0 || !event || !index) return trace().record(kWaitForEvent, arguments, EFI_INVALID_PARAMETER);
  // UEFI allows waiting only at the application level; at a higher one, notify functions at or
  // below that level are held back.
  if (events().tpl() != TPL_APPLICATION) {
    return trace().record(kWaitForEvent, arguments, EFI_UNSUPPORTED, {TraceValue{}, "only at TPL_APPLICATION"});
  }
  const std::span<EFI_EVENT> waited(event, numberOfEvents);
  for (;;) {
    events().poll();
    for (UINTN i = 0; i < numberOfEvents; ++i) {
      // The array is read again on each pass and from the front, so if events 0 and 2 are both
      // ready, *Index is 0 and event 2 is not checked in this call.
      const EFI_STATUS status = events().check(waited[i]);
      // Only "not ready" keeps the wait going. An error from check ends it as well, with *Index
      // telling which event caused it.
      if (status == EFI_NOT_READY) continue;
      *index = i;
      return trace().record(kWaitForEvent, arguments, status, {i});
    }
    // One event that could still be signaled is enough to go on waiting. The test comes after the
    // checks, so an event that is ready now has already ended the call.
    const bool possible = std::ranges::any_of(waited, [](EFI_EVENT one) { return events().couldBeSignaled(one); });
    // endStuckWait ends the current image, so it needs one; with none running the loop goes on.
    if (!possible && activeFirmware().images().current()) {
      endStuckWait(std::ranges::any_of(waited, [](EFI_EVENT one) { return events().isKeyEvent(one); }));
    }
    // Sleeps 1 ms, or less if a timer is due sooner: one due in 0.3 ms wakes it then. With no
    // timer pending, max() leaves the 1 ms as the limit.
    sleepUntil(std::min(EventClock::now() + kRecheck, events().nextDue().value_or(EventClock::time_point::max())));
    // sleepUntil wakes no later than the end of the image's time, so this test notices it without
    // another full sleep.
    if (isolation::outOfTime()) isolation::stopOutOfTime("its call of BootServices.WaitForEvent");
  }
}

}  // namespace host::fw
