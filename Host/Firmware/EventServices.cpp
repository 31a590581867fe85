// Event, timer and task priority services. Waiting sleeps until the next
// timer falls due, never past the image's time; a wait that nothing can end
// ends the image with one line, rather than leaving it to spin to its timeout.
#include "Active.h"
#include "Firmware/BootServices.h"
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

using WaitCall = BootCall<"WaitForEvent">;

template <class Call>
EFI_STATUS create(const Call& call, UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID* context,
                  const EFI_GUID* group, EFI_EVENT* event) {
  if (!event) return call.returns(EFI_INVALID_PARAMETER);
  const auto created =
      events().create(type, notifyTpl, notify, const_cast<VOID*>(context), group, activeFirmware().images().current());
  if (!created) return call.returns(created.error());
  *event = *created;
  return call.returns(EFI_SUCCESS, *event);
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
void endStuckWait(const WaitCall& call, bool forKeys) {
  {
    const std::string_view name = isolation::runningImageName();
    activeFirmware().diagnose(
        concat({name, forKeys ? " waits for a key, and no key is left to read (give keys with --keys)"
                              : " waits for events that nothing can signal"}));
    call.returns(EFI_ABORTED, TraceValue{}, "nothing can end the wait: the image ends");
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
  const BootCall<"RaiseTPL"> call(newTpl);
  const EFI_TPL old = events().raise(newTpl);
  call.ends(old);
  return old;
}

VOID EFIAPI restoreTpl(EFI_TPL oldTpl) {
  BootCall<"RestoreTPL">(oldTpl).ends();
  events().restore(oldTpl);
}

EFI_STATUS EFIAPI createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID* context,
                              EFI_EVENT* event) {
  const BootCall<"CreateEvent"> call(type, notifyTpl, reinterpret_cast<const void*>(notify), context, event);
  return create(call, type, notifyTpl, notify, context, nullptr, event);
}

EFI_STATUS EFIAPI createEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID* context,
                                const EFI_GUID* group, EFI_EVENT* event) {
  const BootCall<"CreateEventEx"> call(type, notifyTpl, reinterpret_cast<const void*>(notify), context, group, event);
  return create(call, type, notifyTpl, notify, context, group, event);
}

EFI_STATUS EFIAPI setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  const UINT32 delay = rawValue(type);
  const BootCall<"SetTimer"> call(event, delay, triggerTime);
  return call.returns(events().setTimer(event, delay, triggerTime));
}

// Recorded before the signal, so that the notify functions it runs follow it in the trace.
EFI_STATUS EFIAPI signalEvent(EFI_EVENT event) {
  BootCall<"SignalEvent">(event).returns(EFI_SUCCESS);
  return events().signal(event);
}

EFI_STATUS EFIAPI closeEvent(EFI_EVENT event) {
  const BootCall<"CloseEvent"> call(event);
  return call.returns(events().close(event));
}

EFI_STATUS EFIAPI checkEvent(EFI_EVENT event) {
  const BootCall<"CheckEvent"> call(event);
  events().poll();
  return call.returns(events().check(event));
}

EFI_STATUS EFIAPI waitForEvent(UINTN numberOfEvents, EFI_EVENT* event, UINTN* index) {
  const WaitCall call(numberOfEvents, event, index);
  if (numberOfEvents == 0 || !event || !index) return call.returns(EFI_INVALID_PARAMETER);
  if (events().tpl() != TPL_APPLICATION) return call.returns(EFI_UNSUPPORTED, TraceValue{}, "only at TPL_APPLICATION");
  const std::span<EFI_EVENT> waited(event, numberOfEvents);
  for (;;) {
    events().poll();
    for (UINTN i = 0; i < numberOfEvents; ++i) {
      const EFI_STATUS status = events().check(waited[i]);
      if (status == EFI_NOT_READY) continue;
      *index = i;
      return call.returns(status, i, TraceValue{});
    }
    const bool possible = std::ranges::any_of(waited, [](EFI_EVENT one) { return events().couldBeSignaled(one); });
    if (!possible && activeFirmware().images().current()) {
      endStuckWait(call, std::ranges::any_of(waited, [](EFI_EVENT one) { return events().isKeyEvent(one); }));
    }
    sleepUntil(std::min(EventClock::now() + kRecheck, events().nextDue().value_or(EventClock::time_point::max())));
    if (isolation::outOfTime()) isolation::stopOutOfTime("its call of BootServices.WaitForEvent");
  }
}

}  // namespace host::fw
