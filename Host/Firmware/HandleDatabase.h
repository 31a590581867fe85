// Handles and the protocols installed on them, with the opens recorded per
// agent. Pure host logic under the boot services: it checks parameters and
// answers with the status UEFI prescribes, but records nothing in the trace.
#ifndef HOST_FIRMWARE_HANDLE_DATABASE_H_
#define HOST_FIRMWARE_HANDLE_DATABASE_H_

#include <Uefi.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace host::fw {

struct OpenRecord {
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  UINT32 attributes;
  UINT32 openCount;
};

class HandleDatabase {
 public:
  // Told of each interface install() and reinstall() put on a handle.
  void whenInstalled(std::function<void(EFI_HANDLE, const EFI_GUID&, VOID*)> installed) {
    installed_ = std::move(installed);
  }
  // *handle null: a new handle, placed after every existing one.
  EFI_STATUS install(EFI_HANDLE* handle, const EFI_GUID* protocol, VOID* interface);
  // A handle left with no protocols goes away.
  EFI_STATUS uninstall(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* interface);
  // What uninstall would answer, changing nothing.
  EFI_STATUS checkUninstall(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* interface) const;
  // The same protocol with another interface; its opens stay.
  EFI_STATUS reinstall(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* oldInterface, VOID* newInterface);
  // Removes the handle with all it carries, whoever opened it.
  void destroy(EFI_HANDLE handle);

  EFI_STATUS open(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                  EFI_HANDLE controller, UINT32 attributes);
  EFI_STATUS close(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller);

  bool contains(EFI_HANDLE handle) const { return find(handle) != nullptr; }
  // The interface, or null when the handle is unknown or lacks the protocol.
  VOID* interfaceOf(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  // Whether the handle carries the protocol with this interface, which may be null.
  bool carries(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface) const;
  // Whether the handle carries the protocol, with an interface or with none (a tag, such as a partition's type).
  bool carries(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  // In creation order; every handle when protocol is null.
  std::vector<EFI_HANDLE> handlesWith(const EFI_GUID* protocol) const;
  // Pointers stay valid for the database's life.
  std::vector<const EFI_GUID*> protocolsOn(EFI_HANDLE handle) const;
  std::vector<OpenRecord> opensOf(EFI_HANDLE handle, const EFI_GUID& protocol) const;

 private:
  struct Installed {
    const EFI_GUID* guid;  // interned
    VOID* interface;
    std::vector<OpenRecord> opens;
  };
  struct HandleObject {
    std::vector<Installed> protocols;
  };

  HandleObject* find(EFI_HANDLE handle) const;
  static Installed* findProtocol(HandleObject& object, const EFI_GUID& protocol);
  const EFI_GUID* intern(const EFI_GUID& guid);
  void forget(HandleObject* object);

  std::vector<std::unique_ptr<HandleObject>> handles_;  // creation order
  std::deque<EFI_GUID> guids_;
  std::function<void(EFI_HANDLE, const EFI_GUID&, VOID*)> installed_;
};

}  // namespace host::fw

#endif
