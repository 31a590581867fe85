// RegisterProtocolNotify's registrations. Each is told of every interface
// installed or reinstalled for its protocol after it was made, signals its
// event, and hands those handles out one at a time, in the order they came,
// to LocateHandle(ByRegisterNotify) and LocateProtocol with its key.
#ifndef HOST_FIRMWARE_PROTOCOL_NOTIFY_H_
#define HOST_FIRMWARE_PROTOCOL_NOTIFY_H_

#include <Uefi.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace host::fw {

class HandleDatabase;

class ProtocolNotify {
 public:
  struct Fresh {
    EFI_HANDLE handle;
    VOID* interface;
  };

  // The registration key the image is given.
  VOID* add(const EFI_GUID& protocol, EFI_EVENT event);
  bool knows(VOID* key) const { return find(key) != nullptr; }
  // The interface is noted by each registration for `protocol`; the events to signal.
  std::vector<EFI_EVENT> installed(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface);
  // The oldest interface `key` has not handed out that is still installed
  // where it was; none when there is none left or the key is unknown. take()
  // hands it out, so the next call gives the one after.
  std::optional<Fresh> next(VOID* key, const HandleDatabase& handles);
  void take(VOID* key);
  // CloseEvent (or the end of the image that made it) removes its registrations.
  void eventClosed(EFI_EVENT event);

 private:
  struct Registration {
    EFI_GUID protocol;
    EFI_EVENT event;
    std::deque<Fresh> fresh;
  };
  Registration* find(VOID* key) const;

  std::vector<std::unique_ptr<Registration>> registrations_;
};

}  // namespace host::fw

#endif
