/*
 * Keeps the handles image code sees, the protocol interfaces on each, and a record of who opened
 * them. A handle is the address of an object handles_ owns, and a value passed in is looked up
 * there before it is used. Protocols are matched by GUID value. Opens live inside the protocol's
 * entry: open() adds or counts them, close() drops them, and checkUninstall() reads them to refuse
 * removal while a driver or exclusive open remains. Uninstalling a handle's last protocol leads to
 * forget(), which also clears the opens elsewhere that name the handle.
 */
#include "Firmware/HandleDatabase.h"

#include "Support/Describe.h"

#include <algorithm>

namespace host::fw {
namespace {

constexpr UINT32 kByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;

// The value is matched whole, not bit by bit: BY_DRIVER|EXCLUSIVE (0x30) is legal, while
// GET_PROTOCOL|EXCLUSIVE (0x22) and zero are not.
constexpr bool isLegalAttributes(UINT32 attributes) {
  constexpr UINT32 kLegal[] = {EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER,
                               kByDriver,
                               kByDriver | kExclusive,
                               kExclusive};
  return std::ranges::find(kLegal, attributes) != std::end(kLegal);
}

// The attributes under which an open names a driver and a controller.
constexpr bool needsAgent(UINT32 attributes) {
  return attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER || (attributes & (kByDriver | kExclusive)) != 0;
}
// Unlike needsAgent(), this leaves out EXCLUSIVE alone: an application may open exclusively with
// no controller to name.
constexpr bool needsController(UINT32 attributes) {
  return attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER || (attributes & kByDriver) != 0;
}

}  // namespace

HandleDatabase::HandleObject* HandleDatabase::find(EFI_HANDLE handle) const {
  // Compared, never dereferenced: image code may pass anything as a handle.
  for (const auto& object : handles_) {
    if (object.get() == handle) return object.get();
  }
  // A null handle ends here too, since no owned object has a null address.
  return nullptr;
}

// The result points into the object's protocols vector, so it must not be used after a protocol is
// added to or erased from that handle.
HandleDatabase::Installed* HandleDatabase::findProtocol(HandleObject& object, const EFI_GUID& protocol) {
  for (auto& installed : object.protocols) {
    if (sameGuid(*installed.guid, protocol)) return &installed;
  }
  return nullptr;
}

// Entries are never removed, and a deque's emplace_back leaves references to its elements valid,
// so one pointer serves for each distinct GUID from then on. A vector would move them as it grew.
const EFI_GUID* HandleDatabase::intern(const EFI_GUID& guid) {
  for (const auto& known : guids_) {
    if (sameGuid(known, guid)) return &known;
  }
  return &guids_.emplace_back(guid);
}

EFI_STATUS HandleDatabase::install(EFI_HANDLE* handle, const EFI_GUID* protocol, VOID* interface) {
  if (!handle || !protocol) return EFI_INVALID_PARAMETER;
  HandleObject* object = nullptr;
  if (*handle) {
    object = find(*handle);
    if (!object) return EFI_INVALID_PARAMETER;
    if (findProtocol(*object, *protocol)) return EFI_INVALID_PARAMETER;
  } else {
    // The new object is made only once the arguments have passed, so a refused install leaves no
    // empty handle behind.
    object = handles_.emplace_back(std::make_unique<HandleObject>()).get();
  }
  object->protocols.push_back(Installed{intern(*protocol), interface, {}});
  *handle = object;
  // Told last, when the entry is in place and *handle is set, so the callback can already look the
  // interface up. Nothing here uses the object afterwards.
  if (installed_) installed_(object, *protocol, interface);
  return EFI_SUCCESS;
}

bool HandleDatabase::carries(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface) const {
  HandleObject* object = find(handle);
  const Installed* installed = object ? findProtocol(*object, protocol) : nullptr;
  return installed && installed->interface == interface;
}

EFI_STATUS HandleDatabase::checkUninstall(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* interface) const {
  HandleObject* object = find(handle);
  if (!object || !protocol) return EFI_INVALID_PARAMETER;
  Installed* installed = findProtocol(*object, *protocol);
  if (!installed || installed->interface != interface) return EFI_NOT_FOUND;
  // A driver holding it would have to be disconnected first, and the host runs no drivers.
  const bool heldByDriver = std::ranges::any_of(
      installed->opens, [](const OpenRecord& open) { return (open.attributes & (kByDriver | kExclusive)) != 0; });
  // Opens with other attributes, such as GET_PROTOCOL, do not stand in the way; uninstall() drops
  // them with the entry.
  return heldByDriver ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::reinstall(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* oldInterface,
                                     VOID* newInterface) {
  if (const EFI_STATUS status = checkUninstall(handle, protocol, oldInterface); status != EFI_SUCCESS) return status;
  // Neither lookup can give null, since checkUninstall() has just found both the handle and the
  // protocol.
  findProtocol(*find(handle), *protocol)->interface = newInterface;
  if (installed_) installed_(handle, *protocol, newInterface);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::uninstall(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* interface) {
  if (const EFI_STATUS status = checkUninstall(handle, protocol, interface); status != EFI_SUCCESS) return status;
  HandleObject* object = find(handle);
  Installed* installed = findProtocol(*object, *protocol);
  // The pointer's distance from the start gives the index: for the second of three protocols it is
  // 1, and begin() + 1 is erased, opens included.
  object->protocols.erase(object->protocols.begin() + (installed - object->protocols.data()));
  // The object is freed here, and its handle is unknown to every later call.
  if (object->protocols.empty()) forget(object);
  return EFI_SUCCESS;
}

void HandleDatabase::destroy(EFI_HANDLE handle) {
  if (HandleObject* object = find(handle)) forget(object);
}

// Opens that name the object go before the object itself. Left behind, they could be taken for
// those of a later handle that happened to be allocated at the same address.
void HandleDatabase::forget(HandleObject* object) {
  for (auto& other : handles_) {
    for (auto& installed : other->protocols) {
      std::erase_if(installed.opens,
                    [object](const OpenRecord& open) { return open.agent == object || open.controller == object; });
    }
  }
  std::erase_if(handles_, [object](const auto& owned) { return owned.get() == object; });
}

EFI_STATUS HandleDatabase::open(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                                EFI_HANDLE controller, UINT32 attributes) {
  const bool test = attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  // Cleared before any check, so a refused open leaves null rather than a stale pointer. A
  // TEST_PROTOCOL open never touches the output, which may then be null.
  if (interface && !test) *interface = nullptr;
  if (!protocol || (!interface && !test) || !isLegalAttributes(attributes)) return EFI_INVALID_PARAMETER;
  HandleObject* object = find(handle);
  if (!object) return EFI_INVALID_PARAMETER;
  // Handles that are given must be real even where UEFI does not need them:
  // an open recorded against a stray pointer could never be closed.
  if ((needsAgent(attributes) || agent) && !find(agent)) return EFI_INVALID_PARAMETER;
  if ((needsController(attributes) || controller) && !find(controller)) return EFI_INVALID_PARAMETER;
  if (attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER && controller == handle) return EFI_INVALID_PARAMETER;

  Installed* installed = findProtocol(*object, *protocol);
  if (!installed) return EFI_UNSUPPORTED;

  // Only an open asking for BY_DRIVER or EXCLUSIVE can clash with those held; the rest skip this.
  // If an agent holds BY_DRIVER (0x10), its second open with 0x10 is ALREADY_STARTED, but one with
  // 0x30 is denied, as is another agent's.
  if (attributes & (kByDriver | kExclusive)) {
    for (const auto& open : installed->opens) {
      const bool heldByDriver = (open.attributes & kByDriver) != 0;
      const bool heldExclusive = (open.attributes & kExclusive) != 0;
      // The holder is handed the interface again: a driver's Start takes ALREADY_STARTED as success.
      if (heldByDriver && open.agent == agent && open.attributes == attributes) {
        if (interface) *interface = installed->interface;
        return EFI_ALREADY_STARTED;
      }
      if (heldExclusive || heldByDriver) return EFI_ACCESS_DENIED;
    }
  }
  if (test) return EFI_SUCCESS;

  // Agent, controller and attributes together identify a record: the same open made twice is one
  // record with openCount 2, while different attributes make a second one.
  auto same = std::ranges::find_if(installed->opens, [&](const OpenRecord& open) {
    return open.agent == agent && open.controller == controller && open.attributes == attributes;
  });
  if (same != installed->opens.end()) {
    ++same->openCount;
  } else {
    installed->opens.push_back(OpenRecord{agent, controller, attributes, 1});
  }
  *interface = installed->interface;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::close(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  HandleObject* object = find(handle);
  if (!object || !protocol || !find(agent) || (controller && !find(controller))) return EFI_INVALID_PARAMETER;
  Installed* installed = findProtocol(*object, *protocol);
  if (!installed) return EFI_NOT_FOUND;
  // The count and the attributes play no part: one close removes every record of this agent and
  // controller, even one opened twice.
  const auto removed = std::erase_if(
      installed->opens, [&](const OpenRecord& open) { return open.agent == agent && open.controller == controller; });
  return removed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Null can also be the interface itself, so carries() is what tells a tag from a missing protocol.
VOID* HandleDatabase::interfaceOf(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  HandleObject* object = find(handle);
  if (!object) return nullptr;
  Installed* installed = findProtocol(*object, protocol);
  return installed ? installed->interface : nullptr;
}

bool HandleDatabase::carries(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  HandleObject* object = find(handle);
  return object && findProtocol(*object, protocol);
}

std::vector<EFI_HANDLE> HandleDatabase::handlesWith(const EFI_GUID* protocol) const {
  std::vector<EFI_HANDLE> found;
  for (const auto& object : handles_) {
    if (!protocol || findProtocol(*object, *protocol)) found.push_back(object.get());
  }
  return found;
}

std::vector<const EFI_GUID*> HandleDatabase::protocolsOn(EFI_HANDLE handle) const {
  std::vector<const EFI_GUID*> guids;
  if (HandleObject* object = find(handle)) {
    for (const auto& installed : object->protocols) guids.push_back(installed.guid);
  }
  return guids;
}

// The caller gets a copy, which later opens and closes do not change.
std::vector<OpenRecord> HandleDatabase::opensOf(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  HandleObject* object = find(handle);
  if (!object) return {};
  Installed* installed = findProtocol(*object, protocol);
  return installed ? installed->opens : std::vector<OpenRecord>{};
}

}  // namespace host::fw
