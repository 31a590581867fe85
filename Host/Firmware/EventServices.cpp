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

std::string eventArguments(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID* context) {
  return concat({"Type=", hex(type), ", NotifyTpl=", std::to_string(notifyTpl), ", NotifyFunction=",
                 pointer(reinterpret_cast<const void*>(notify)), ", NotifyContext=", pointer(context)});
}

EFI_STATUS create(const char* service, std::string arguments, UINT32 type, EFI_TPL notifyTpl,
                  EFI_EVENT_NOTIFY notify, const VOID* context, const EFI_GUID* group, EFI_EVENT* event) {
  if (!event) return tracedBoot(service, std::move(arguments), EFI_INVALID_PARAMETER);
  const auto created = events().create(type, notifyTpl, notify, const_cast<VOID*>(context), group,
                                       activeFirmware().images().current());
  if (!created) return tracedBoot(service, std::move(arguments), created.error());
  *event = *created;
  return tracedBoot(service, std::move(arguments), EFI_SUCCESS, concat({"*Event=", pointer(*event)}));
}

// Sleeps until `until` at the latest, and never past the running image's time.
void sleepUntil(EventClock::time_point until) {
  if (const auto left = isolation::innermostTimeLeft()) {
    until = std::min(until, EventClock::now() + std::chrono::duration_cast<EventClock::duration>(*left));
  }
  const auto since = until.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec at{static_cast<time_t>(seconds.count()),
                    static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// Ends the running image, with EFI_ABORTED, when nothing can end its wait:
// does not return, and holds nothing that needs destroying when it ends it.
void endStuckWait(bool forKeys) {
  {
    const auto* image = isolation::innermostRunningImage();
    const std::string_view name = image ? image->name : std::string_view("image code");
    activeFirmware().diagnose(
        concat({name, forKeys ? " waits for a key, and no key is left to read (give keys with --keys)"
                              : " waits for events that nothing can signal"}));
    tracedBoot("WaitForEvent", "...", EFI_ABORTED, "nothing can end the wait: the image ends");
  }
  activeFirmware().images().exitCurrent(EFI_ABORTED, {});
}

}  // namespace

void passTime(EventClock::time_point until, std::uintptr_t caller) {
  for (;;) {
    events().poll();
    if (EventClock::now() >= until) return;
    sleepUntil(std::min(until, events().nextDue().value_or(until)));
    isolation::stopIfOutOfTime(caller);
  }
}

EFI_TPL EFIAPI raiseTpl(EFI_TPL newTpl) {
  const EFI_TPL old = events().raise(newTpl);
  activeFirmware().trace().recordValue("BootServices.RaiseTPL", concat({"NewTpl=", std::to_string(newTpl)}),
                                       std::to_string(old));
  return old;
}

VOID EFIAPI restoreTpl(EFI_TPL oldTpl) {
  activeFirmware().trace().recordValue("BootServices.RestoreTPL", concat({"OldTpl=", std::to_string(oldTpl)}),
                                       "VOID");
  events().restore(oldTpl);
}

EFI_STATUS EFIAPI createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID* context,
                              EFI_EVENT* event) {
  return create("CreateEvent", eventArguments(type, notifyTpl, notify, context) + ", Event=" + pointer(event), type,
                notifyTpl, notify, context, nullptr, event);
}

EFI_STATUS EFIAPI createEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID* context,
                                const EFI_GUID* group, EFI_EVENT* event) {
  return create("CreateEventEx",
                eventArguments(type, notifyTpl, notify, context) + ", EventGroup=" + guidText(group) +
                    ", Event=" + pointer(event),
                type, notifyTpl, notify, context, group, event);
}

EFI_STATUS EFIAPI setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  const UINT32 delay = rawValue(type);
  return tracedBoot("SetTimer",
                    concat({"Event=", pointer(event), ", Type=", std::to_string(delay), ", TriggerTime=",
                            std::to_string(triggerTime)}),
                    events().setTimer(event, delay, triggerTime));
}

EFI_STATUS EFIAPI signalEvent(EFI_EVENT event) {
  tracedBoot("SignalEvent", concat({"Event=", pointer(event)}), EFI_SUCCESS);
  return events().signal(event);
}

EFI_STATUS EFIAPI closeEvent(EFI_EVENT event) {
  return tracedBoot("CloseEvent", concat({"Event=", pointer(event)}), events().close(event));
}

EFI_STATUS EFIAPI checkEvent(EFI_EVENT event) {
  events().poll();
  return tracedBoot("CheckEvent", concat({"Event=", pointer(event)}), events().check(event));
}

EFI_STATUS EFIAPI waitForEvent(UINTN numberOfEvents, EFI_EVENT* event, UINTN* index) {
  const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  if (numberOfEvents == 0 || !event || !index) {
    return tracedBoot("WaitForEvent", concat({"NumberOfEvents=", std::to_string(numberOfEvents)}),
                      EFI_INVALID_PARAMETER);
  }
  if (events().tpl() != TPL_APPLICATION) {
    return tracedBoot("WaitForEvent", concat({"NumberOfEvents=", std::to_string(numberOfEvents)}), EFI_UNSUPPORTED,
                      "only at TPL_APPLICATION");
  }
  const std::span<EFI_EVENT> waited(event, numberOfEvents);
  for (;;) {
    events().poll();
    for (UINTN i = 0; i < numberOfEvents; ++i) {
      const EFI_STATUS status = events().check(waited[i]);
      if (status == EFI_NOT_READY) continue;
      *index = i;
      return tracedBoot("WaitForEvent",
                        concat({"NumberOfEvents=", std::to_string(numberOfEvents), ", Event=", pointer(event)}),
                        status, concat({"*Index=", std::to_string(i)}));
    }
    const bool possible = std::ranges::any_of(waited, [](EFI_EVENT one) { return events().couldBeSignaled(one); });
    if (!possible && activeFirmware().images().current()) {
      endStuckWait(std::ranges::any_of(waited, [](EFI_EVENT one) { return events().isKeyEvent(one); }));
    }
    sleepUntil(std::min(EventClock::now() + kRecheck, events().nextDue().value_or(EventClock::time_point::max())));
    isolation::stopIfOutOfTime(caller);
  }
}

}  // namespace host::fw
