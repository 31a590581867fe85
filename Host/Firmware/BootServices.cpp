// The boot services image code can use, each traced with its arguments and
// status, over the handle database and the pool.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Firmware/LoudStub.h"
#include "Firmware/Services.h"
#include "Support/Describe.h"

#include <cstring>
#include <expected>
#include <span>
#include <string>

namespace host::fw {
namespace {

// A service that returns a value or VOID is a VALUE slot: its stub gives 0, never a status.
#define HOST_BOOT_SLOT(member) Slot{"BootServices." #member, offsetof(EFI_BOOT_SERVICES, member)}
#define HOST_BOOT_VALUE_SLOT(member) \
  Slot{"BootServices." #member, offsetof(EFI_BOOT_SERVICES, member), Returns::Value}
inline constexpr std::array kBootSlots = {
    HOST_BOOT_VALUE_SLOT(RaiseTPL),
    HOST_BOOT_VALUE_SLOT(RestoreTPL),
    HOST_BOOT_SLOT(AllocatePages),
    HOST_BOOT_SLOT(FreePages),
    HOST_BOOT_SLOT(GetMemoryMap),
    HOST_BOOT_SLOT(AllocatePool),
    HOST_BOOT_SLOT(FreePool),
    HOST_BOOT_SLOT(CreateEvent),
    HOST_BOOT_SLOT(SetTimer),
    HOST_BOOT_SLOT(WaitForEvent),
    HOST_BOOT_SLOT(SignalEvent),
    HOST_BOOT_SLOT(CloseEvent),
    HOST_BOOT_SLOT(CheckEvent),
    HOST_BOOT_SLOT(InstallProtocolInterface),
    HOST_BOOT_SLOT(ReinstallProtocolInterface),
    HOST_BOOT_SLOT(UninstallProtocolInterface),
    HOST_BOOT_SLOT(HandleProtocol),
    HOST_BOOT_SLOT(Reserved),
    HOST_BOOT_SLOT(RegisterProtocolNotify),
    HOST_BOOT_SLOT(LocateHandle),
    HOST_BOOT_SLOT(LocateDevicePath),
    HOST_BOOT_SLOT(InstallConfigurationTable),
    HOST_BOOT_SLOT(LoadImage),
    HOST_BOOT_SLOT(StartImage),
    HOST_BOOT_SLOT(Exit),
    HOST_BOOT_SLOT(UnloadImage),
    HOST_BOOT_SLOT(ExitBootServices),
    HOST_BOOT_SLOT(GetNextMonotonicCount),
    HOST_BOOT_SLOT(Stall),
    HOST_BOOT_SLOT(SetWatchdogTimer),
    HOST_BOOT_SLOT(ConnectController),
    HOST_BOOT_SLOT(DisconnectController),
    HOST_BOOT_SLOT(OpenProtocol),
    HOST_BOOT_SLOT(CloseProtocol),
    HOST_BOOT_SLOT(OpenProtocolInformation),
    HOST_BOOT_SLOT(ProtocolsPerHandle),
    HOST_BOOT_SLOT(LocateHandleBuffer),
    HOST_BOOT_SLOT(LocateProtocol),
    HOST_BOOT_SLOT(InstallMultipleProtocolInterfaces),
    HOST_BOOT_SLOT(UninstallMultipleProtocolInterfaces),
    HOST_BOOT_SLOT(CalculateCrc32),
    HOST_BOOT_VALUE_SLOT(CopyMem),
    HOST_BOOT_VALUE_SLOT(SetMem),
    HOST_BOOT_SLOT(CreateEventEx),
};
#undef HOST_BOOT_SLOT
#undef HOST_BOOT_VALUE_SLOT
static_assert(coversSlots(kBootSlots, sizeof(EFI_TABLE_HEADER), sizeof(EFI_BOOT_SERVICES)),
              "every boot service slot is listed once, in table order");

Firmware& firmware() { return activeFirmware(); }

EFI_STATUS traced(const char* service, std::string arguments, EFI_STATUS status, std::string detail = {}) {
  return tracedBoot(service, std::move(arguments), status, std::move(detail));
}

std::string handleText(EFI_HANDLE handle) { return pointer(handle); }

std::string attributesText(UINT32 attributes) {
  struct Name {
    UINT32 value;
    const char* text;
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
  for (const auto& name : kNames) {
    if (name.value == attributes) return name.text;
  }
  return hex(attributes);
}

std::string searchTypeText(EFI_LOCATE_SEARCH_TYPE type) {
  switch (type) {
    case AllHandles: return "AllHandles";
    case ByRegisterNotify: return "ByRegisterNotify";
    case ByProtocol: return "ByProtocol";
  }
  return hex(static_cast<UINT32>(type));
}

// Handles a search selects, or the status that ends the search.
std::expected<std::vector<EFI_HANDLE>, EFI_STATUS> search(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol) {
  switch (type) {
    case AllHandles: return firmware().handles().handlesWith(nullptr);
    case ByProtocol:
      if (!protocol) return std::unexpected(EFI_INVALID_PARAMETER);
      return firmware().handles().handlesWith(protocol);
    case ByRegisterNotify:
      // RegisterProtocolNotify is a stub, so no registration key can exist.
      return std::unexpected(EFI_UNSUPPORTED);
  }
  return std::unexpected(EFI_INVALID_PARAMETER);
}

// Pool memory the firmware hands back for the caller to free.
template <class T>
std::expected<T*, EFI_STATUS> allocateForCaller(std::size_t count) {
  VOID* buffer = nullptr;
  const EFI_STATUS status = firmware().pool().allocate(EfiBootServicesData, count * sizeof(T), &buffer);
  if (status != EFI_SUCCESS) return std::unexpected(status);
  firmware().pages().changed();
  return static_cast<T*>(buffer);
}

EFI_STATUS EFIAPI allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  const EFI_STATUS status = firmware().pool().allocate(type, size, buffer);
  if (status == EFI_SUCCESS) firmware().pages().changed();
  std::string arguments =
      concat({"PoolType=", std::to_string(type), ", Size=", std::to_string(size), ", Buffer=", pointer(buffer)});
  return traced("AllocatePool", std::move(arguments), status,
                status == EFI_SUCCESS ? concat({"*Buffer=", pointer(*buffer)}) : "");
}

EFI_STATUS EFIAPI freePool(VOID* buffer) {
  const EFI_STATUS status = firmware().pool().free(buffer);
  if (status == EFI_SUCCESS) firmware().pages().changed();
  return traced("FreePool", concat({"Buffer=", pointer(buffer)}), status);
}

EFI_STATUS EFIAPI installProtocolInterface(EFI_HANDLE* handle, EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* interface) {
  std::string arguments = "Handle=" + pointer(handle) + (handle ? " (*Handle=" + handleText(*handle) + ")" : "") +
                          ", Protocol=" + guidText(protocol) + ", InterfaceType=" + std::to_string(type) +
                          ", Interface=" + pointer(interface);
  if (type != EFI_NATIVE_INTERFACE) return traced("InstallProtocolInterface", arguments, EFI_INVALID_PARAMETER);
  const EFI_STATUS status = firmware().handles().install(handle, protocol, interface);
  return traced("InstallProtocolInterface", arguments, status,
                status == EFI_SUCCESS ? "*Handle=" + handleText(*handle) : "");
}

EFI_STATUS EFIAPI uninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* interface) {
  return traced("UninstallProtocolInterface",
                "Handle=" + handleText(handle) + ", Protocol=" + guidText(protocol) + ", Interface=" + pointer(interface),
                firmware().handles().uninstall(handle, protocol, interface));
}

EFI_STATUS EFIAPI handleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface) {
  const std::string arguments =
      "Handle=" + handleText(handle) + ", Protocol=" + guidText(protocol) + ", Interface=" + pointer(interface);
  EFI_STATUS status = EFI_SUCCESS;
  if (interface) *interface = nullptr;
  if (!interface || !protocol || !firmware().handles().contains(handle)) {
    status = EFI_INVALID_PARAMETER;
  } else if (VOID* found = firmware().handles().interfaceOf(handle, *protocol)) {
    *interface = found;
  } else {
    status = EFI_UNSUPPORTED;
  }
  return traced("HandleProtocol", arguments, status, status == EFI_SUCCESS ? "*Interface=" + pointer(*interface) : "");
}

EFI_STATUS EFIAPI openProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  const std::string arguments = "Handle=" + handleText(handle) + ", Protocol=" + guidText(protocol) +
                                ", Interface=" + pointer(interface) + ", AgentHandle=" + handleText(agent) +
                                ", ControllerHandle=" + handleText(controller) +
                                ", Attributes=" + attributesText(attributes);
  const EFI_STATUS status = firmware().handles().open(handle, protocol, interface, agent, controller, attributes);
  const bool gave = status == EFI_SUCCESS && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  return traced("OpenProtocol", arguments, status, gave ? "*Interface=" + pointer(*interface) : "");
}

EFI_STATUS EFIAPI closeProtocol(EFI_HANDLE handle, EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  return traced("CloseProtocol",
                "Handle=" + handleText(handle) + ", Protocol=" + guidText(protocol) + ", AgentHandle=" +
                    handleText(agent) + ", ControllerHandle=" + handleText(controller),
                firmware().handles().close(handle, protocol, agent, controller));
}

EFI_STATUS EFIAPI openProtocolInformation(EFI_HANDLE handle, EFI_GUID* protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount) {
  const std::string arguments = "Handle=" + handleText(handle) + ", Protocol=" + guidText(protocol) +
                                ", EntryBuffer=" + pointer(entryBuffer) + ", EntryCount=" + pointer(entryCount);
  auto& handles = firmware().handles();
  if (!protocol || !entryBuffer || !entryCount || !handles.contains(handle)) {
    return traced("OpenProtocolInformation", arguments, EFI_INVALID_PARAMETER);
  }
  if (!handles.interfaceOf(handle, *protocol)) return traced("OpenProtocolInformation", arguments, EFI_NOT_FOUND);
  const auto opens = handles.opensOf(handle, *protocol);
  auto buffer = allocateForCaller<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>(opens.size());
  if (!buffer) return traced("OpenProtocolInformation", arguments, buffer.error());
  for (std::size_t i = 0; i < opens.size(); ++i) {
    (*buffer)[i] = {opens[i].agent, opens[i].controller, opens[i].attributes, opens[i].openCount};
  }
  *entryBuffer = *buffer;
  *entryCount = opens.size();
  return traced("OpenProtocolInformation", arguments, EFI_SUCCESS,
                "*EntryBuffer=" + pointer(*buffer) + ", *EntryCount=" + std::to_string(opens.size()));
}

EFI_STATUS EFIAPI protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount) {
  const std::string arguments = "Handle=" + handleText(handle) + ", ProtocolBuffer=" + pointer(protocolBuffer) +
                                ", ProtocolBufferCount=" + pointer(protocolBufferCount);
  if (!protocolBuffer || !protocolBufferCount || !firmware().handles().contains(handle)) {
    return traced("ProtocolsPerHandle", arguments, EFI_INVALID_PARAMETER);
  }
  const auto guids = firmware().handles().protocolsOn(handle);
  auto buffer = allocateForCaller<EFI_GUID*>(guids.size());
  if (!buffer) return traced("ProtocolsPerHandle", arguments, buffer.error());
  for (std::size_t i = 0; i < guids.size(); ++i) (*buffer)[i] = const_cast<EFI_GUID*>(guids[i]);
  *protocolBuffer = *buffer;
  *protocolBufferCount = guids.size();
  return traced("ProtocolsPerHandle", arguments, EFI_SUCCESS,
                "*ProtocolBuffer=" + pointer(*buffer) + ", *ProtocolBufferCount=" + std::to_string(guids.size()));
}

EFI_STATUS EFIAPI locateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey, UINTN* bufferSize,
                               EFI_HANDLE* buffer) {
  const std::string arguments = "SearchType=" + searchTypeText(type) + ", Protocol=" + guidText(protocol) +
                                ", SearchKey=" + pointer(searchKey) + ", BufferSize=" + pointer(bufferSize) +
                                (bufferSize ? " (*BufferSize=" + std::to_string(*bufferSize) + ")" : "") +
                                ", Buffer=" + pointer(buffer);
  if (!bufferSize) return traced("LocateHandle", arguments, EFI_INVALID_PARAMETER);
  const auto found = search(type, protocol);
  if (!found) return traced("LocateHandle", arguments, found.error());
  if (found->empty()) return traced("LocateHandle", arguments, EFI_NOT_FOUND);
  const UINTN needed = found->size() * sizeof(EFI_HANDLE);
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return traced("LocateHandle", arguments, EFI_BUFFER_TOO_SMALL, "*BufferSize=" + std::to_string(needed));
  }
  if (!buffer) return traced("LocateHandle", arguments, EFI_INVALID_PARAMETER);
  std::memcpy(buffer, found->data(), needed);
  *bufferSize = needed;
  return traced("LocateHandle", arguments, EFI_SUCCESS, "*BufferSize=" + std::to_string(needed));
}

EFI_STATUS EFIAPI locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey,
                                     UINTN* noHandles, EFI_HANDLE** buffer) {
  const std::string arguments = "SearchType=" + searchTypeText(type) + ", Protocol=" + guidText(protocol) +
                                ", SearchKey=" + pointer(searchKey) + ", NoHandles=" + pointer(noHandles) +
                                ", Buffer=" + pointer(buffer);
  if (!noHandles || !buffer) return traced("LocateHandleBuffer", arguments, EFI_INVALID_PARAMETER);
  *noHandles = 0;
  *buffer = nullptr;
  const auto found = search(type, protocol);
  if (!found) return traced("LocateHandleBuffer", arguments, found.error());
  if (found->empty()) return traced("LocateHandleBuffer", arguments, EFI_NOT_FOUND);
  auto handles = allocateForCaller<EFI_HANDLE>(found->size());
  if (!handles) return traced("LocateHandleBuffer", arguments, handles.error());
  std::memcpy(*handles, found->data(), found->size() * sizeof(EFI_HANDLE));
  *noHandles = found->size();
  *buffer = *handles;
  return traced("LocateHandleBuffer", arguments, EFI_SUCCESS,
                "*NoHandles=" + std::to_string(found->size()) + ", *Buffer=" + pointer(*handles));
}

EFI_STATUS EFIAPI locateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface) {
  const std::string arguments =
      "Protocol=" + guidText(protocol) + ", Registration=" + pointer(registration) + ", Interface=" + pointer(interface);
  if (!protocol || !interface) return traced("LocateProtocol", arguments, EFI_INVALID_PARAMETER);
  *interface = nullptr;
  // RegisterProtocolNotify is a stub, so no registration key can exist.
  if (registration) return traced("LocateProtocol", arguments, EFI_UNSUPPORTED);
  const auto found = firmware().handles().handlesWith(protocol);
  if (found.empty()) return traced("LocateProtocol", arguments, EFI_NOT_FOUND);
  *interface = firmware().handles().interfaceOf(found.front(), *protocol);
  return traced("LocateProtocol", arguments, EFI_SUCCESS,
                "*Interface=" + pointer(*interface) + " on " + handleText(found.front()));
}

}  // namespace

EFI_STATUS tracedBoot(const char* service, std::string arguments, EFI_STATUS status, std::string detail) {
  firmware().trace().record(concat({"BootServices.", service}), std::move(arguments), status, std::move(detail));
  return status;
}

void bindBootServices(EFI_BOOT_SERVICES& table) {
  fillWithLoudStubs<kBootSlots>(table);
  table.RaiseTPL = raiseTpl;
  table.RestoreTPL = restoreTpl;
  table.AllocatePool = allocatePool;
  table.FreePool = freePool;
  table.InstallProtocolInterface = installProtocolInterface;
  table.UninstallProtocolInterface = uninstallProtocolInterface;
  table.HandleProtocol = handleProtocol;
  table.OpenProtocol = openProtocol;
  table.CloseProtocol = closeProtocol;
  table.OpenProtocolInformation = openProtocolInformation;
  table.ProtocolsPerHandle = protocolsPerHandle;
  table.LocateHandle = locateHandle;
  table.LocateHandleBuffer = locateHandleBuffer;
  table.LocateProtocol = locateProtocol;
  table.CreateEvent = createEvent;
  table.CreateEventEx = createEventEx;
  table.SetTimer = setTimer;
  table.WaitForEvent = waitForEvent;
  table.SignalEvent = signalEvent;
  table.CloseEvent = closeEvent;
  table.CheckEvent = checkEvent;
  table.ReinstallProtocolInterface = reinstallProtocolInterface;
  table.InstallMultipleProtocolInterfaces = installMultipleProtocolInterfaces;
  table.UninstallMultipleProtocolInterfaces = uninstallMultipleProtocolInterfaces;
  table.LocateDevicePath = locateDevicePath;
  table.ConnectController = connectController;
  table.DisconnectController = disconnectController;
  table.AllocatePages = allocatePages;
  table.FreePages = freePages;
  table.GetMemoryMap = getMemoryMap;
  table.LoadImage = loadImage;
  table.StartImage = startImage;
  table.UnloadImage = unloadImage;
  table.Exit = exitImage;
  table.GetNextMonotonicCount = getNextMonotonicCount;
  table.Stall = stall;
  table.SetWatchdogTimer = setWatchdogTimer;
  table.CalculateCrc32 = calculateCrc32;
  table.CopyMem = copyMem;
  table.SetMem = setMem;
}

}  // namespace host::fw
