// Events, timers and the task priority level, as UEFI defines them. Timers
// are checked, and notify functions run, when image code calls into the
// firmware (to wait, check, signal, stall or restore the TPL), never between
// two of its instructions. Notify functions are image code: the calls that
// run them hold nothing that needs destroying, since Exit or a fault in one
// abandons their frames.
#ifndef HOST_FIRMWARE_EVENTS_H_
#define HOST_FIRMWARE_EVENTS_H_

#include "Firmware/Trace.h"

#include <Uefi.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace host::fw {

using EventClock = std::chrono::steady_clock;

class Events {
 public:
  // `keyWaiting` tells whether a key can be read: what signals key events.
  // `keysMayCome` whether one may yet: what keeps a wait for keys from being stuck.
  Events(Trace& trace, std::function<bool()> keyWaiting, std::function<bool()> keysMayCome)
      : trace_(trace), keyWaiting_(std::move(keyWaiting)), keysMayCome_(std::move(keysMayCome)) {}
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  EFI_TPL tpl() const { return tpl_; }
  // Raising below the current level, or lowering above it, is indeterminate
  // in UEFI: the level then stays where it is. Lowering runs the notify
  // functions that the new level lets through.
  EFI_TPL raise(EFI_TPL newTpl);
  void restore(EFI_TPL oldTpl);

  // CreateEventEx without its Event argument; `owner` is the image creating it.
  std::expected<EFI_EVENT, EFI_STATUS> create(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID* context,
                                              const EFI_GUID* group, EFI_HANDLE owner);
  // An event of the firmware's own that images cannot close: signaled while
  // a key waits when `forKeys`, else only by SignalEvent.
  EFI_EVENT createFirmwareEvent(bool forKeys);
  // Told of each event closed, by CloseEvent or with the image that made it.
  void whenClosed(std::function<void(EFI_EVENT)> closed) { closed_ = std::move(closed); }
  EFI_STATUS close(EFI_EVENT event);
  EFI_STATUS signal(EFI_EVENT event);
  // Signals every event of the group, as InstallConfigurationTable does for its table's GUID.
  void signalGroup(const EFI_GUID& group);
  // Signals every event of `group` and of `type` (EVT_SIGNAL_EXIT_BOOT_SERVICES or
  // EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, the type of the same moment; 0: none), and runs their notify
  // functions whatever the level: the service that signals them returns only once they have run.
  void signalTransition(const EFI_GUID& group, UINT32 type);
  // ExitBootServices was called: the first time, signals `before`'s events as signalTransition does.
  void beginExitBootServices(const EFI_GUID& before) {
    if (!std::exchange(exitBegun_, true)) signalTransition(before, 0);
  }
  // ExitBootServices succeeds: the first time (a notify function may call it again), signals the
  // EVT_SIGNAL_EXIT_BOOT_SERVICES events and `group`'s.
  void exitBootServices(const EFI_GUID& group) {
    if (!std::exchange(exitSignalled_, true)) signalTransition(group, EVT_SIGNAL_EXIT_BOOT_SERVICES);
  }
  // Boot services are gone: no timer falls due any more.
  void stopTimers();
  // CheckEvent: EFI_SUCCESS (and the event is reset), EFI_NOT_READY or EFI_INVALID_PARAMETER.
  EFI_STATUS check(EFI_EVENT event);
  // `type` as the image passed it, `trigger` in 100 ns units.
  EFI_STATUS setTimer(EFI_EVENT event, UINT32 type, UINT64 trigger);

  // Signals the timers that are due and runs the notify functions let through.
  void poll();
  // When the next armed timer falls due; none when no timer is armed.
  std::optional<EventClock::time_point> nextDue() const;
  // Whether anything but the image itself could still signal `event`: an
  // armed timer somewhere, a key for a key event, a notify function that checks.
  bool couldBeSignaled(EFI_EVENT event) const;
  bool isKeyEvent(EFI_EVENT event) const;

  // An image ended, whatever way: its events go (their notify functions are
  // gone with its code), and the level goes back to what it was when it started.
  void imageEnded(EFI_HANDLE image, EFI_TPL startedAt);

 private:
  struct Event {
    UINT32 type;
    EFI_TPL notifyTpl;
    EFI_EVENT_NOTIFY notify;
    VOID* context;
    std::optional<EFI_GUID> group;
    EFI_HANDLE owner;      // null: the firmware's own
    bool forKeys = false;  // signaled while a key waits
    bool signaled = false;
    bool notifyPending = false;
    EFI_TIMER_DELAY timer = TimerCancel;
    EventClock::time_point due{};
    EventClock::duration period{};
  };

  Event* find(EFI_EVENT event) const;
  void mark(Event& event);
  // Runs pending notify functions above the current level, highest first.
  void dispatch();

  Trace& trace_;
  std::function<bool()> keyWaiting_;
  std::function<bool()> keysMayCome_;
  std::function<void(EFI_EVENT)> closed_;
  EFI_TPL tpl_ = TPL_APPLICATION;
  bool exitBegun_ = false;
  bool exitSignalled_ = false;
  std::vector<std::unique_ptr<Event>> events_;  // creation order
};

}  // namespace host::fw

#endif
