// Protocol handler services on one interface at a time, over the handle
// database: installing and uninstalling it, finding it on a handle or by
// protocol, and OpenProtocol's opens with their attributes and agents.
#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"

#include <cstring>
#include <expected>
#include <string>
#include <vector>

namespace host::fw {
namespace {

Firmware& firmware() { return activeFirmware(); }

// Handles a search selects, or the status that ends the search. A
// registration's search gives its next new handle alone, which handedOut()
// then counts as given once the caller has it.
std::expected<std::vector<EFI_HANDLE>, EFI_STATUS> search(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol,
                                                          VOID* searchKey) {
  switch (type) {
    // Neither the protocol nor the search key is looked at for this type, so both may be null.
    case AllHandles: return firmware().handles().handlesWith(nullptr);
    case ByProtocol:
      if (!protocol) return std::unexpected(EFI_INVALID_PARAMETER);
      return firmware().handles().handlesWith(protocol);
    case ByRegisterNotify:
      if (!searchKey) return std::unexpected(EFI_INVALID_PARAMETER);
      if (const auto fresh = firmware().protocolNotify().next(searchKey, firmware().handles())) {
        return std::vector{fresh->handle};
      }
      // Nothing new is no error at this level: both callers turn an empty list into EFI_NOT_FOUND.
      return std::vector<EFI_HANDLE>{};
  }
  // Image code may pass a number that is no search type; it matches no case and ends up here.
  return std::unexpected(EFI_INVALID_PARAMETER);
}

// Called only once the caller's buffer is filled. A LocateHandle that answers
// EFI_BUFFER_TOO_SMALL, or a LocateHandleBuffer whose allocation fails, leaves the handle to be
// found by the next try.
void handedOut(EFI_LOCATE_SEARCH_TYPE type, VOID* searchKey) {
  if (type == ByRegisterNotify) firmware().protocolNotify().take(searchKey);
}

// Pool memory the firmware hands back for the caller to free.
template <class T>
std::expected<T*, EFI_STATUS> allocateForCaller(std::size_t count) {
  VOID* buffer = nullptr;
  // The count is in elements: three handles of eight bytes ask the pool for 24 bytes. The status
  // goes back unchanged, for the service to return as its own.
  const EFI_STATUS status = firmware().pool().allocate(EfiBootServicesData, count * sizeof(T), &buffer);
  if (status != EFI_SUCCESS) return std::unexpected(status);
  firmware().pages().changed();
  return static_cast<T*>(buffer);
}

}  // namespace

void showOpenAttributes(std::string& out, std::uint64_t bits) {
  struct Name {
    UINT32 value;
    std::string_view text;
  };
  static constexpr Name kNames[] = {
      {EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL, "BY_HANDLE_PROTOCOL"},
      {EFI_OPEN_PROTOCOL_GET_PROTOCOL, "GET_PROTOCOL"},
      {EFI_OPEN_PROTOCOL_TEST_PROTOCOL, "TEST_PROTOCOL"},
      {EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, "BY_CHILD_CONTROLLER"},
      {EFI_OPEN_PROTOCOL_BY_DRIVER, "BY_DRIVER"},
      {EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE, "BY_DRIVER|EXCLUSIVE"},
      {EFI_OPEN_PROTOCOL_EXCLUSIVE, "EXCLUSIVE"},
  };
  // The value is matched whole, so 0x30 prints as BY_DRIVER|EXCLUSIVE from its own entry. A
  // combination with no entry, such as 0x22, falls through to hexadecimal.
  for (const auto& name : kNames) {
    if (name.value == bits) return void(out += name.text);
  }
  show::hex(out, bits);
}

void showSearchType(std::string& out, std::uint64_t bits) {
  static constexpr std::string_view kNames[] = {"AllHandles", "ByRegisterNotify", "ByProtocol"};
  static_assert(AllHandles == 0 && ByRegisterNotify == 1 && ByProtocol == 2);
  // The value is the index into the names, which is why the assertion pins the enumerators'
  // numbers. A value of 3 or more has no name and is shown in hexadecimal.
  if (bits < std::size(kNames)) return void(out += kNames[bits]);
  show::hex(out, bits);
}

EFI_STATUS EFIAPI installProtocolInterface(EFI_HANDLE* handle, EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* interface) {
  // The handle's incoming value is captured here, since install() overwrites it when a new handle
  // is made.
  const BootCall<"InstallProtocolInterface"> call(handle, pointee(handle), protocol, type, interface);
  if (type != EFI_NATIVE_INTERFACE) return call.returns(EFI_INVALID_PARAMETER);
  const EFI_STATUS status = firmware().handles().install(handle, protocol, interface);
  // *handle is read only on success: a failure may be due to the pointer itself being null.
  return status == EFI_SUCCESS ? call.returns(status, *handle) : call.returns(status);
}

EFI_STATUS EFIAPI uninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* interface) {
  const BootCall<"UninstallProtocolInterface"> call(handle, protocol, interface);
  return call.returns(firmware().handles().uninstall(handle, protocol, interface));
}

EFI_STATUS EFIAPI handleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface) {
  const BootCall<"HandleProtocol"> call(handle, protocol, interface);
  // Cleared ahead of the checks, so every failure with a usable pointer leaves null in it.
  if (interface) *interface = nullptr;
  if (!interface || !protocol || !firmware().handles().contains(handle)) return call.returns(EFI_INVALID_PARAMETER);
  // Asked through carries() rather than by testing the interface for null: a protocol installed as
  // a tag has a null interface, and the answer for it is success with null. No open is recorded,
  // unlike in OpenProtocol.
  if (!firmware().handles().carries(handle, *protocol)) return call.returns(EFI_UNSUPPORTED);
  VOID* found = firmware().handles().interfaceOf(handle, *protocol);
  *interface = found;
  return call.returns(EFI_SUCCESS, found);
}

EFI_STATUS EFIAPI openProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  const BootCall<"OpenProtocol"> call(handle, protocol, interface, agent, controller, attributes);
  const EFI_STATUS status = firmware().handles().open(handle, protocol, interface, agent, controller, attributes);
  // A TEST_PROTOCOL open succeeds without writing *interface, and the pointer may be null, so it
  // must not be read for the trace.
  const bool gave = status == EFI_SUCCESS && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  return gave ? call.returns(status, *interface) : call.returns(status);
}

EFI_STATUS EFIAPI closeProtocol(EFI_HANDLE handle, EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  const BootCall<"CloseProtocol"> call(handle, protocol, agent, controller);
  return call.returns(firmware().handles().close(handle, protocol, agent, controller));
}

EFI_STATUS EFIAPI openProtocolInformation(EFI_HANDLE handle, EFI_GUID* protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount) {
  const BootCall<"OpenProtocolInformation"> call(handle, protocol, entryBuffer, entryCount);
  auto& handles = firmware().handles();
  if (!protocol || !entryBuffer || !entryCount || !handles.contains(handle)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  if (!handles.interfaceOf(handle, *protocol)) return call.returns(EFI_NOT_FOUND);
  const auto opens = handles.opensOf(handle, *protocol);
  // The entries are copied into a block the caller owns. The outputs are set only after it is
  // filled, so a failed allocation leaves them as they were.
  auto buffer = allocateForCaller<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>(opens.size());
  if (!buffer) return call.returns(buffer.error());
  for (std::size_t i = 0; i < opens.size(); ++i) {
    (*buffer)[i] = {opens[i].agent, opens[i].controller, opens[i].attributes, opens[i].openCount};
  }
  *entryBuffer = *buffer;
  *entryCount = opens.size();
  return call.returns(EFI_SUCCESS, *buffer, opens.size());
}

EFI_STATUS EFIAPI protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount) {
  const BootCall<"ProtocolsPerHandle"> call(handle, protocolBuffer, protocolBufferCount);
  if (!protocolBuffer || !protocolBufferCount || !firmware().handles().contains(handle)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  const auto guids = firmware().handles().protocolsOn(handle);
  auto buffer = allocateForCaller<EFI_GUID*>(guids.size());
  if (!buffer) return call.returns(buffer.error());
  // Only the array is the caller's to free. The GUIDs it points to are the database's interned
  // ones, shared by all handles that carry them; the cast is there because the UEFI signature has
  // no const.
  for (std::size_t i = 0; i < guids.size(); ++i) (*buffer)[i] = const_cast<EFI_GUID*>(guids[i]);
  *protocolBuffer = *buffer;
  *protocolBufferCount = guids.size();
  return call.returns(EFI_SUCCESS, *buffer, guids.size());
}

EFI_STATUS EFIAPI locateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey, UINTN* bufferSize,
                               EFI_HANDLE* buffer) {
  // The size is captured on entry, because *bufferSize is overwritten below with the size needed.
  const BootCall<"LocateHandle"> call(type, protocol, searchKey, bufferSize, pointee(bufferSize), buffer);
  if (!bufferSize) return call.returns(EFI_INVALID_PARAMETER);
  const auto found = search(type, protocol, searchKey);
  if (!found) return call.returns(found.error());
  if (found->empty()) return call.returns(EFI_NOT_FOUND);
  const UINTN needed = found->size() * sizeof(EFI_HANDLE);
  // Tested before the null buffer, so a caller can ask for the size with zero and no buffer. With
  // three handles of eight bytes, a size of 16 is answered with EFI_BUFFER_TOO_SMALL and 24.
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return call.returns(EFI_BUFFER_TOO_SMALL, needed);
  }
  if (!buffer) return call.returns(EFI_INVALID_PARAMETER);
  std::memcpy(buffer, found->data(), needed);
  *bufferSize = needed;
  // Only now does the caller hold the handle, so a size query before this has not used up the
  // registration's next one.
  handedOut(type, searchKey);
  return call.returns(EFI_SUCCESS, needed);
}

EFI_STATUS EFIAPI locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey, UINTN* noHandles,
                                     EFI_HANDLE** buffer) {
  const BootCall<"LocateHandleBuffer"> call(type, protocol, searchKey, noHandles, buffer);
  if (!noHandles || !buffer) return call.returns(EFI_INVALID_PARAMETER);
  *noHandles = 0;
  *buffer = nullptr;
  // The outputs are already zero and null by now, so a search that fails or finds nothing leaves
  // no stale count or pointer.
  const auto found = search(type, protocol, searchKey);
  if (!found) return call.returns(found.error());
  if (found->empty()) return call.returns(EFI_NOT_FOUND);
  // The firmware sizes the buffer itself, so there is no too-small answer here; the pool's refusal
  // is the failure left.
  auto handles = allocateForCaller<EFI_HANDLE>(found->size());
  if (!handles) return call.returns(handles.error());
  std::memcpy(*handles, found->data(), found->size() * sizeof(EFI_HANDLE));
  *noHandles = found->size();
  *buffer = *handles;
  handedOut(type, searchKey);
  return call.returns(EFI_SUCCESS, found->size(), *handles);
}

EFI_STATUS EFIAPI locateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface) {
  const BootCall<"LocateProtocol"> call(protocol, registration, interface);
  if (!protocol || !interface) return call.returns(EFI_INVALID_PARAMETER);
  *interface = nullptr;
  if (registration) {
    // The registration's next new interface, whatever protocol it was made for.
    const auto fresh = firmware().protocolNotify().next(registration, firmware().handles());
    if (!fresh) return call.returns(EFI_NOT_FOUND);
    // Counted as given at once, since no step after this can fail. A second call with the same
    // registration moves on to the next new interface.
    firmware().protocolNotify().take(registration);
    *interface = fresh->interface;
    return call.returns(EFI_SUCCESS, *interface, fresh->handle);
  }
  const auto found = firmware().handles().handlesWith(protocol);
  // With several handles carrying the protocol, the first is used; handlesWith() lists them in
  // creation order, so that is the oldest.
  if (found.empty()) return call.returns(EFI_NOT_FOUND);
  *interface = firmware().handles().interfaceOf(found.front(), *protocol);
  return call.returns(EFI_SUCCESS, *interface, found.front());
}

EFI_STATUS EFIAPI registerProtocolNotify(EFI_GUID* protocol, EFI_EVENT event, VOID** registration) {
  const BootCall<"RegisterProtocolNotify"> call(protocol, event, registration);
  if (!protocol || !event || !registration) return call.returns(EFI_INVALID_PARAMETER);
  *registration = firmware().protocolNotify().add(*protocol, event);
  // The value traced is the key that image code later passes to LocateProtocol, or to the handle
  // searches with ByRegisterNotify.
  return call.returns(EFI_SUCCESS, *registration);
}

}  // namespace host::fw
