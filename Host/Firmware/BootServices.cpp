// The boot services image code can use, each traced with its arguments and
// status, over the handle database and the pool.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Firmware/LoudStub.h"
#include "Firmware/ServiceBarrier.h"
#include "Firmware/Services.h"

#include <cstring>
#include <expected>
#include <new>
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
  for (const auto& name : kNames) {
    if (name.value == bits) return void(out += name.text);
  }
  show::hex(out, bits);
}

void showSearchType(std::string& out, std::uint64_t bits) {
  static constexpr std::string_view kNames[] = {"AllHandles", "ByRegisterNotify", "ByProtocol"};
  static_assert(AllHandles == 0 && ByRegisterNotify == 1 && ByProtocol == 2);
  if (bits < std::size(kNames)) return void(out += kNames[bits]);
  show::hex(out, bits);
}

constexpr TraceField kHandle{"Handle", show::handle};
constexpr TraceField kProtocol{"Protocol", show::guid};
constexpr TraceField kInterface{"Interface", show::pointer};
constexpr TraceField kFoundInterface{"*Interface", show::pointer};
constexpr TraceField kSearchType{"SearchType", showSearchType};
constexpr TraceField kSearchKey{"SearchKey", show::pointer};

constexpr TraceService kAllocatePool{"BootServices.AllocatePool",
                                     {{"PoolType", show::decimal}, {"Size", show::decimal}, {"Buffer", show::pointer}},
                                     {{"*Buffer", show::pointer}}};
constexpr TraceService kFreePool{"BootServices.FreePool", {{"Buffer", show::pointer}}};
constexpr TraceService kInstallProtocolInterface{
    "BootServices.InstallProtocolInterface",
    {{"Handle", show::pointer}, {"*Handle", show::handle, " (", ")"}, kProtocol, {"InterfaceType", show::decimal},
     kInterface},
    {{"*Handle", show::handle}}};
constexpr TraceService kUninstallProtocolInterface{"BootServices.UninstallProtocolInterface",
                                                   {kHandle, kProtocol, kInterface}};
constexpr TraceService kHandleProtocol{"BootServices.HandleProtocol", {kHandle, kProtocol, kInterface},
                                       {kFoundInterface}};
constexpr TraceService kOpenProtocol{"BootServices.OpenProtocol",
                                     {kHandle, kProtocol, kInterface, {"AgentHandle", show::handle},
                                      {"ControllerHandle", show::handle}, {"Attributes", showOpenAttributes}},
                                     {kFoundInterface}};
constexpr TraceService kCloseProtocol{
    "BootServices.CloseProtocol",
    {kHandle, kProtocol, {"AgentHandle", show::handle}, {"ControllerHandle", show::handle}}};
constexpr TraceService kOpenProtocolInformation{
    "BootServices.OpenProtocolInformation",
    {kHandle, kProtocol, {"EntryBuffer", show::pointer}, {"EntryCount", show::pointer}},
    {{"*EntryBuffer", show::pointer}, {"*EntryCount", show::decimal}}};
constexpr TraceService kProtocolsPerHandle{
    "BootServices.ProtocolsPerHandle",
    {kHandle, {"ProtocolBuffer", show::pointer}, {"ProtocolBufferCount", show::pointer}},
    {{"*ProtocolBuffer", show::pointer}, {"*ProtocolBufferCount", show::decimal}}};
constexpr TraceService kLocateHandle{"BootServices.LocateHandle",
                                     {kSearchType, kProtocol, kSearchKey, {"BufferSize", show::pointer},
                                      {"*BufferSize", show::decimal, " (", ")"}, {"Buffer", show::pointer}},
                                     {{"*BufferSize", show::decimal}}};
constexpr TraceService kLocateHandleBuffer{
    "BootServices.LocateHandleBuffer",
    {kSearchType, kProtocol, kSearchKey, {"NoHandles", show::pointer}, {"Buffer", show::pointer}},
    {{"*NoHandles", show::decimal}, {"*Buffer", show::pointer}}};
constexpr TraceService kLocateProtocol{"BootServices.LocateProtocol",
                                       {kProtocol, {"Registration", show::pointer}, kInterface},
                                       {kFoundInterface, {"", show::handle, " on "}}};

EFI_STATUS traced(const TraceService& service, const TraceValues& arguments, EFI_STATUS status,
                  const TraceValues& results = {}) {
  return firmware().trace().record(service, arguments, status, results);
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

[[gnu::noinline]] EFI_STATUS EFIAPI allocatePoolOtherwise(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  Firmware& platform = firmware();
  const EFI_STATUS status = platform.pool().allocate(type, size, buffer);
  if (status == EFI_SUCCESS) platform.pages().changed();
  if (!platform.trace().read()) return status;
  // The pool's own records never throw; a trace entry the host has no memory for is left out.
  try {
    return traced(kAllocatePool, {type, size, buffer}, status,
                  status == EFI_SUCCESS ? TraceValues{*buffer} : TraceValues{});
  } catch (const std::bad_alloc&) {
    return status;
  }
}

[[gnu::noinline]] EFI_STATUS EFIAPI freePoolOtherwise(VOID* buffer) {
  Firmware& platform = firmware();
  const EFI_STATUS status = platform.pool().free(buffer);
  if (status == EFI_SUCCESS) platform.pages().changed();
  if (!platform.trace().read()) return status;
  try {
    return traced(kFreePool, {buffer}, status);
  } catch (const std::bad_alloc&) {
    return status;
  }
}

// Every Print makes these two calls. Their usual case, with nobody reading
// the trace, calls nothing: on X64 not even the System V code before which an
// EFIAPI function saves ten vector registers. Any other goes on in a second
// EFIAPI function, which the first hands the call to as it stands; the
// first is built with all it calls inlined.
[[gnu::flatten]] EFI_STATUS EFIAPI allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  Firmware* platform = detail::active.firmware;
  if (platform && !platform->trace().read() && platform->pool().allocateUsual(type, size, buffer)) [[likely]] {
    platform->pages().changed();
    return EFI_SUCCESS;
  }
  return allocatePoolOtherwise(type, size, buffer);
}

[[gnu::flatten]] EFI_STATUS EFIAPI freePool(VOID* buffer) {
  Firmware* platform = detail::active.firmware;
  if (platform && !platform->trace().read() && platform->pool().freeUsual(buffer)) [[likely]] {
    platform->pages().changed();
    return EFI_SUCCESS;
  }
  return freePoolOtherwise(buffer);
}

EFI_STATUS EFIAPI installProtocolInterface(EFI_HANDLE* handle, EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* interface) {
  const TraceValues arguments{handle, pointee(handle), protocol, type, interface};
  if (type != EFI_NATIVE_INTERFACE) return traced(kInstallProtocolInterface, arguments, EFI_INVALID_PARAMETER);
  const EFI_STATUS status = firmware().handles().install(handle, protocol, interface);
  return traced(kInstallProtocolInterface, arguments, status,
                status == EFI_SUCCESS ? TraceValues{*handle} : TraceValues{});
}

EFI_STATUS EFIAPI uninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* interface) {
  return traced(kUninstallProtocolInterface, {handle, protocol, interface},
                firmware().handles().uninstall(handle, protocol, interface));
}

EFI_STATUS EFIAPI handleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface) {
  EFI_STATUS status = EFI_SUCCESS;
  if (interface) *interface = nullptr;
  if (!interface || !protocol || !firmware().handles().contains(handle)) {
    status = EFI_INVALID_PARAMETER;
  } else if (VOID* found = firmware().handles().interfaceOf(handle, *protocol)) {
    *interface = found;
  } else {
    status = EFI_UNSUPPORTED;
  }
  return traced(kHandleProtocol, {handle, protocol, interface}, status,
                status == EFI_SUCCESS ? TraceValues{*interface} : TraceValues{});
}

EFI_STATUS EFIAPI openProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  const EFI_STATUS status = firmware().handles().open(handle, protocol, interface, agent, controller, attributes);
  const bool gave = status == EFI_SUCCESS && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  return traced(kOpenProtocol, {handle, protocol, interface, agent, controller, attributes}, status,
                gave ? TraceValues{*interface} : TraceValues{});
}

EFI_STATUS EFIAPI closeProtocol(EFI_HANDLE handle, EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  return traced(kCloseProtocol, {handle, protocol, agent, controller},
                firmware().handles().close(handle, protocol, agent, controller));
}

EFI_STATUS EFIAPI openProtocolInformation(EFI_HANDLE handle, EFI_GUID* protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount) {
  const TraceValues arguments{handle, protocol, entryBuffer, entryCount};
  auto& handles = firmware().handles();
  if (!protocol || !entryBuffer || !entryCount || !handles.contains(handle)) {
    return traced(kOpenProtocolInformation, arguments, EFI_INVALID_PARAMETER);
  }
  if (!handles.interfaceOf(handle, *protocol)) return traced(kOpenProtocolInformation, arguments, EFI_NOT_FOUND);
  const auto opens = handles.opensOf(handle, *protocol);
  auto buffer = allocateForCaller<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>(opens.size());
  if (!buffer) return traced(kOpenProtocolInformation, arguments, buffer.error());
  for (std::size_t i = 0; i < opens.size(); ++i) {
    (*buffer)[i] = {opens[i].agent, opens[i].controller, opens[i].attributes, opens[i].openCount};
  }
  *entryBuffer = *buffer;
  *entryCount = opens.size();
  return traced(kOpenProtocolInformation, arguments, EFI_SUCCESS, {*buffer, opens.size()});
}

EFI_STATUS EFIAPI protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount) {
  const TraceValues arguments{handle, protocolBuffer, protocolBufferCount};
  if (!protocolBuffer || !protocolBufferCount || !firmware().handles().contains(handle)) {
    return traced(kProtocolsPerHandle, arguments, EFI_INVALID_PARAMETER);
  }
  const auto guids = firmware().handles().protocolsOn(handle);
  auto buffer = allocateForCaller<EFI_GUID*>(guids.size());
  if (!buffer) return traced(kProtocolsPerHandle, arguments, buffer.error());
  for (std::size_t i = 0; i < guids.size(); ++i) (*buffer)[i] = const_cast<EFI_GUID*>(guids[i]);
  *protocolBuffer = *buffer;
  *protocolBufferCount = guids.size();
  return traced(kProtocolsPerHandle, arguments, EFI_SUCCESS, {*buffer, guids.size()});
}

EFI_STATUS EFIAPI locateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey, UINTN* bufferSize,
                               EFI_HANDLE* buffer) {
  const TraceValues arguments{type, protocol, searchKey, bufferSize, pointee(bufferSize), buffer};
  if (!bufferSize) return traced(kLocateHandle, arguments, EFI_INVALID_PARAMETER);
  const auto found = search(type, protocol);
  if (!found) return traced(kLocateHandle, arguments, found.error());
  if (found->empty()) return traced(kLocateHandle, arguments, EFI_NOT_FOUND);
  const UINTN needed = found->size() * sizeof(EFI_HANDLE);
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return traced(kLocateHandle, arguments, EFI_BUFFER_TOO_SMALL, {needed});
  }
  if (!buffer) return traced(kLocateHandle, arguments, EFI_INVALID_PARAMETER);
  std::memcpy(buffer, found->data(), needed);
  *bufferSize = needed;
  return traced(kLocateHandle, arguments, EFI_SUCCESS, {needed});
}

EFI_STATUS EFIAPI locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey,
                                     UINTN* noHandles, EFI_HANDLE** buffer) {
  const TraceValues arguments{type, protocol, searchKey, noHandles, buffer};
  if (!noHandles || !buffer) return traced(kLocateHandleBuffer, arguments, EFI_INVALID_PARAMETER);
  *noHandles = 0;
  *buffer = nullptr;
  const auto found = search(type, protocol);
  if (!found) return traced(kLocateHandleBuffer, arguments, found.error());
  if (found->empty()) return traced(kLocateHandleBuffer, arguments, EFI_NOT_FOUND);
  auto handles = allocateForCaller<EFI_HANDLE>(found->size());
  if (!handles) return traced(kLocateHandleBuffer, arguments, handles.error());
  std::memcpy(*handles, found->data(), found->size() * sizeof(EFI_HANDLE));
  *noHandles = found->size();
  *buffer = *handles;
  return traced(kLocateHandleBuffer, arguments, EFI_SUCCESS, {found->size(), *handles});
}

EFI_STATUS EFIAPI locateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface) {
  const TraceValues arguments{protocol, registration, interface};
  if (!protocol || !interface) return traced(kLocateProtocol, arguments, EFI_INVALID_PARAMETER);
  *interface = nullptr;
  // RegisterProtocolNotify is a stub, so no registration key can exist.
  if (registration) return traced(kLocateProtocol, arguments, EFI_UNSUPPORTED);
  const auto found = firmware().handles().handlesWith(protocol);
  if (found.empty()) return traced(kLocateProtocol, arguments, EFI_NOT_FOUND);
  *interface = firmware().handles().interfaceOf(found.front(), *protocol);
  return traced(kLocateProtocol, arguments, EFI_SUCCESS, {*interface, found.front()});
}

}  // namespace

std::vector<SlotState> slotStates(const EFI_BOOT_SERVICES& table) { return slotStatesOf<kBootSlots>(table); }

void bindBootServices(EFI_BOOT_SERVICES& table) {
  fillWithLoudStubs<kBootSlots>(table);
  table.RaiseTPL = raiseTpl;
  table.RestoreTPL = restoreTpl;
  table.CreateEvent = guarded<createEvent>;
  table.CreateEventEx = guarded<createEventEx>;
  table.SetTimer = guarded<setTimer>;
  table.WaitForEvent = guarded<waitForEvent>;
  table.SignalEvent = guarded<signalEvent>;
  table.CloseEvent = guarded<closeEvent>;
  table.CheckEvent = guarded<checkEvent>;
  table.ReinstallProtocolInterface = guarded<reinstallProtocolInterface>;
  table.InstallMultipleProtocolInterfaces = installMultipleProtocolInterfaces;
  table.UninstallMultipleProtocolInterfaces = uninstallMultipleProtocolInterfaces;
  table.LocateDevicePath = guarded<locateDevicePath>;
  table.ConnectController = guarded<connectController>;
  table.DisconnectController = guarded<disconnectController>;
  table.AllocatePages = guarded<allocatePages>;
  table.FreePages = guarded<freePages>;
  table.GetMemoryMap = guarded<getMemoryMap>;
  table.LoadImage = guarded<loadImage>;
  table.StartImage = guarded<startImage>;
  table.UnloadImage = guarded<unloadImage>;
  table.Exit = guarded<exitImage>;
  table.GetNextMonotonicCount = guarded<getNextMonotonicCount>;
  table.Stall = guarded<stall>;
  table.SetWatchdogTimer = guarded<setWatchdogTimer>;
  table.CalculateCrc32 = guarded<calculateCrc32>;
  table.CopyMem = guarded<copyMem>;
  table.SetMem = guarded<setMem>;
  // Barriers of their own, in their second function: the usual case stays as it is.
  table.AllocatePool = allocatePool;
  table.FreePool = freePool;
  table.InstallProtocolInterface = guarded<installProtocolInterface>;
  table.UninstallProtocolInterface = guarded<uninstallProtocolInterface>;
  table.HandleProtocol = guarded<handleProtocol>;
  table.OpenProtocol = guarded<openProtocol>;
  table.CloseProtocol = guarded<closeProtocol>;
  table.OpenProtocolInformation = guarded<openProtocolInformation>;
  table.ProtocolsPerHandle = guarded<protocolsPerHandle>;
  table.LocateHandle = guarded<locateHandle>;
  table.LocateHandleBuffer = guarded<locateHandleBuffer>;
  table.LocateProtocol = guarded<locateProtocol>;
}

}  // namespace host::fw
