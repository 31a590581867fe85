/*
 * Keeps the events, their timers and the current task priority level, and runs notify functions
 * when that level allows. Signals and due timers go through mark(), which only records them;
 * dispatch() then runs what is pending above tpl_, highest level first. Lowering the level polls
 * again, so notifications held back by it get their turn. Notify functions can create and close
 * events, so walks over events_ finish before dispatch() is called, and an event needed afterwards
 * is looked up anew.
 */
#include "Firmware/Events.h"

#include "Support/Describe.h"

#include <algorithm>
#include <string>
#include <utility>

namespace host::fw {
namespace {

constexpr TraceService kNotify{"Event.Notify",
                               {{"Event", show::pointer}, {"Context", show::pointer}, {"Tpl", show::decimal}}};

// What a periodic timer of period 0 fires on: every tick of a common firmware timer.
constexpr auto kTick = std::chrono::milliseconds(10);

// Matched as whole values, so a mix absent from the list is refused, such as EVT_NOTIFY_WAIT with
// EVT_NOTIFY_SIGNAL.
constexpr UINT32 kValidTypes[] = {
    0,
    EVT_TIMER,
    EVT_NOTIFY_WAIT,
    EVT_NOTIFY_SIGNAL,
    EVT_TIMER | EVT_NOTIFY_WAIT,
    EVT_TIMER | EVT_NOTIFY_SIGNAL,
    EVT_SIGNAL_EXIT_BOOT_SERVICES,
    EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,
    EVT_RUNTIME | EVT_NOTIFY_SIGNAL,
    EVT_RUNTIME | EVT_TIMER | EVT_NOTIFY_SIGNAL,
};

// The exit-boot-services and virtual-address-change types contain the EVT_NOTIFY_SIGNAL bit, so
// they count as notifying on signal too.
bool notifies(UINT32 type) { return (type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0; }
bool notifiesOnSignal(UINT32 type) { return (type & EVT_NOTIFY_SIGNAL) != 0; }
bool notifiesOnWait(UINT32 type) { return (type & EVT_NOTIFY_WAIT) != 0; }

EventClock::duration fromHundredNanoseconds(UINT64 units) {
  // Far past any run's time, and safe from overflow in the clock's arithmetic.
  constexpr UINT64 kLongest = UINT64{1} << 52;
  // 10,000 units make 1,000,000 ns, or 1 ms. The cap times 100 is about 4.5e17, well inside a
  // signed 64-bit count.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(units, kLongest) * 100));
}

}  // namespace

EFI_TPL Events::raise(EFI_TPL newTpl) {
  const EFI_TPL old = tpl_;
  // A lower level, or one above TPL_HIGH_LEVEL, changes nothing; the caller still gets the current
  // level.
  if (newTpl >= tpl_ && newTpl <= TPL_HIGH_LEVEL) tpl_ = newTpl;
  return old;
}

void Events::restore(EFI_TPL oldTpl) {
  if (oldTpl > tpl_ || oldTpl < TPL_APPLICATION) return;
  tpl_ = oldTpl;
  poll();
}

std::expected<EFI_EVENT, EFI_STATUS> Events::create(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify,
                                                    VOID* context, const EFI_GUID* group, EFI_HANDLE owner) {
  if (std::ranges::find(kValidTypes, type) == std::end(kValidTypes)) return std::unexpected(EFI_INVALID_PARAMETER);
  // Notify functions run above the application's level and below the firmware's.
  if (notifies(type) && (!notify || (notifyTpl != TPL_CALLBACK && notifyTpl != TPL_NOTIFY))) {
    return std::unexpected(EFI_INVALID_PARAMETER);
  }
  // Those two are signaled through their event groups, never by type.
  if (group && (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return std::unexpected(EFI_INVALID_PARAMETER);
  }
  // Each event has its own allocation, so the address handed out as EFI_EVENT holds while events_
  // grows.
  auto& event = events_.emplace_back(std::make_unique<Event>(
      Event{type, notifyTpl, notify, context, group ? std::optional(*group) : std::nullopt, owner}));
  return event.get();
}

EFI_EVENT Events::createFirmwareEvent(bool forKeys) {
  // The null owner is what makes close() refuse this event.
  auto& event = events_.emplace_back(std::make_unique<Event>(Event{0, 0, nullptr, nullptr, std::nullopt, nullptr}));
  event->forKeys = forKeys;
  return event.get();
}

Events::Event* Events::find(EFI_EVENT event) const {
  // Compared, never dereferenced: image code may pass anything as an event.
  const auto found = std::ranges::find_if(events_, [event](const auto& owned) { return owned.get() == event; });
  return found == events_.end() ? nullptr : found->get();
}

EFI_STATUS Events::close(EFI_EVENT event) {
  Event* found = find(event);
  if (!found || !found->owner) return EFI_INVALID_PARAMETER;
  std::erase_if(events_, [found](const auto& owned) { return owned.get() == found; });
  // The event is destroyed by now, so its value serves as an identity and must not be followed.
  if (closed_) closed_(event);
  return EFI_SUCCESS;
}

void Events::mark(Event& event) {
  // A second signal before the first is consumed adds no second notification.
  if (event.signaled) return;
  event.signaled = true;
  if (notifiesOnSignal(event.type)) event.notifyPending = true;
}

EFI_STATUS Events::signal(EFI_EVENT event) {
  Event* found = find(event);
  if (!found) return EFI_INVALID_PARAMETER;
  // Signaling one member signals its whole group, and all are marked before any notify function
  // runs, so dispatch() can order them by level.
  if (found->group) {
    for (const auto& member : events_) {
      if (member->group && sameGuid(*member->group, *found->group)) mark(*member);
    }
  } else {
    mark(*found);
  }
  dispatch();
  return EFI_SUCCESS;
}

void Events::signalGroup(const EFI_GUID& group) {
  bool any = false;
  for (const auto& member : events_) {
    if (member->group && sameGuid(*member->group, group)) {
      mark(*member);
      any = true;
    }
  }
  if (any) dispatch();
}

void Events::signalTransition(const EFI_GUID& group, UINT32 type) {
  for (const auto& member : events_) {
    // Type 0 means match by group alone; without that test, plain events, whose type is 0, would
    // all be signaled.
    if ((type != 0 && member->type == type) || (member->group && sameGuid(*member->group, group))) mark(*member);
  }
  // Lowered so that pending notifications run before this returns, whatever level the caller is
  // at; their levels are all above TPL_APPLICATION.
  const EFI_TPL level = std::exchange(tpl_, TPL_APPLICATION);
  dispatch();
  tpl_ = level;
}

void Events::stopTimers() {
  for (const auto& event : events_) event->timer = TimerCancel;
}

EFI_STATUS Events::check(EFI_EVENT event) {
  Event* found = find(event);
  if (!found || notifiesOnSignal(found->type)) return EFI_INVALID_PARAMETER;
  // Key events are not signaled when a key arrives; the key source is asked at the moment of the
  // check.
  if (found->forKeys && keyWaiting_()) found->signaled = true;
  if (!found->signaled && notifiesOnWait(found->type)) {
    // The notify function is to signal the event if its condition holds. At or above its level it
    // stays pending, and the check answers EFI_NOT_READY.
    found->notifyPending = true;
    dispatch();
    // The notify function may have closed it.
    found = find(event);
    if (!found) return EFI_NOT_READY;
  }
  if (!found->signaled) return EFI_NOT_READY;
  // A successful check consumes the signal, so the next one waits for a new one.
  found->signaled = false;
  return EFI_SUCCESS;
}

EFI_STATUS Events::setTimer(EFI_EVENT event, UINT32 type, UINT64 trigger) {
  Event* found = find(event);
  if (!found || (found->type & EVT_TIMER) == 0 || type > TimerRelative) return EFI_INVALID_PARAMETER;
  found->timer = static_cast<EFI_TIMER_DELAY>(type);
  const auto now = EventClock::now();
  if (type == TimerPeriodic) {
    found->period = trigger == 0 ? EventClock::duration(kTick) : fromHundredNanoseconds(trigger);
    found->due = now + found->period;
  } else if (type == TimerRelative) {
    found->due = now + fromHundredNanoseconds(trigger);
  }
  return EFI_SUCCESS;
}

void Events::poll() {
  const auto now = EventClock::now();
  for (const auto& event : events_) {
    if (event->timer == TimerCancel || event->due > now) continue;
    if (event->timer == TimerRelative) {
      event->timer = TimerCancel;
    } else {
      // Counts from the due time, not from now, to keep the beat: with a 10 ms period due at 100,
      // a poll at 104 sets 110, while one at 125 finds 110 past and sets 135.
      event->due += event->period;
      if (event->due <= now) event->due = now + event->period;  // fell behind: no burst of catching up
    }
    mark(*event);
  }
  dispatch();
}

void Events::dispatch() {
  // Starts the search afresh after each call, since a notify function may have changed events_ or
  // made others pending.
  for (;;) {
    Event* next = nullptr;
    for (const auto& event : events_) {
      // Both comparisons are strict: an event at the current level waits, and among equals the
      // earliest created goes first.
      if (event->notifyPending && event->notifyTpl > tpl_ && (!next || event->notifyTpl > next->notifyTpl)) {
        next = event.get();
      }
    }
    if (!next) return;
    next->notifyPending = false;
    // A signal event's notification consumes its signal.
    if (notifiesOnSignal(next->type)) next->signaled = false;
    const EFI_EVENT_NOTIFY notify = next->notify;
    VOID* const context = next->context;
    const EFI_TPL below = tpl_;
    // Raised for the call, so that a nested dispatch() runs only notifications of a higher level.
    tpl_ = next->notifyTpl;
    const Trace::OpenCall call = trace_.begin(kNotify, {next, context, tpl_});
    notify(next, context);
    trace_.endValue(call);
    // Put back even if the notify function left the level changed; `next` is not dereferenced
    // after the call, as it may be closed.
    tpl_ = below;
  }
}

std::optional<EventClock::time_point> Events::nextDue() const {
  std::optional<EventClock::time_point> next;
  for (const auto& event : events_) {
    if (event->timer != TimerCancel && (!next || event->due < *next)) next = event->due;
  }
  return next;
}

bool Events::isKeyEvent(EFI_EVENT event) const {
  const Event* found = find(event);
  return found && found->forKeys;
}

bool Events::couldBeSignaled(EFI_EVENT event) const {
  const Event* found = find(event);
  if (!found) return false;
  // Any running timer counts, even another event's, because its notify function might signal this
  // one.
  if (found->signaled || notifiesOnWait(found->type) || nextDue()) return true;
  return found->forKeys && keysMayCome_();
}

void Events::imageEnded(EFI_HANDLE image, EFI_TPL startedAt) {
  std::erase_if(events_, [&](const auto& event) {
    if (event->owner != image) return false;
    if (closed_) closed_(event.get());
    return true;
  });
  // An image may end with the level raised. Nothing is dispatched here; pending notifications wait
  // for the next poll or signal.
  tpl_ = startedAt;
}

}  // namespace host::fw
