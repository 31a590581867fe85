// The EFIAPI boot services, each group in a file of its own as UEFI groups
// them, and the trace formats their rows use; BootServices.h lists them in
// the table's rows.
#ifndef HOST_FIRMWARE_BOOT_SERVICE_GROUPS_H_
#define HOST_FIRMWARE_BOOT_SERVICE_GROUPS_H_

#include "Firmware/Events.h"

#include <Uefi.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace host::fw {

// An enum argument as the image passed it: any value, read without loading it
// as the enum, which holds only its named values.
template <class Enum>
UINT32 rawValue(const Enum& value) {
  static_assert(sizeof(Enum) == sizeof(UINT32));
  UINT32 raw;
  std::memcpy(&raw, &value, sizeof raw);
  return raw;
}

// Pool services (PoolServices.cpp).
EFI_STATUS EFIAPI allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
EFI_STATUS EFIAPI freePool(VOID* buffer);

// Protocol handler services on one interface (HandleServices.cpp).
EFI_STATUS EFIAPI installProtocolInterface(EFI_HANDLE* handle, EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* interface);
EFI_STATUS EFIAPI uninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* interface);
EFI_STATUS EFIAPI handleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface);
EFI_STATUS EFIAPI openProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes);
EFI_STATUS EFIAPI closeProtocol(EFI_HANDLE handle, EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller);
EFI_STATUS EFIAPI openProtocolInformation(EFI_HANDLE handle, EFI_GUID* protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount);
EFI_STATUS EFIAPI protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount);
EFI_STATUS EFIAPI locateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey, UINTN* bufferSize,
                               EFI_HANDLE* buffer);
EFI_STATUS EFIAPI locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* searchKey, UINTN* noHandles,
                                     EFI_HANDLE** buffer);
EFI_STATUS EFIAPI locateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface);
EFI_STATUS EFIAPI registerProtocolNotify(EFI_GUID* protocol, EFI_EVENT event, VOID** registration);
void showOpenAttributes(std::string& out, std::uint64_t bits);
void showSearchType(std::string& out, std::uint64_t bits);

// Image services (ImageServices.cpp).
EFI_STATUS EFIAPI loadImage(BOOLEAN bootPolicy, EFI_HANDLE parentImageHandle, EFI_DEVICE_PATH_PROTOCOL* devicePath,
                            VOID* sourceBuffer, UINTN sourceSize, EFI_HANDLE* imageHandle);
EFI_STATUS EFIAPI startImage(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData);
EFI_STATUS EFIAPI unloadImage(EFI_HANDLE imageHandle);
EFI_STATUS EFIAPI exitImage(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData);

// The end of boot services (ExitBootServices.cpp).
EFI_STATUS EFIAPI exitBootServices(EFI_HANDLE imageHandle, UINTN mapKey);

// Protocol handler services beyond one interface (ProtocolServices.cpp).
EFI_STATUS EFIAPI reinstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* oldInterface,
                                             VOID* newInterface);
EFI_STATUS EFIAPI installMultipleProtocolInterfaces(EFI_HANDLE* handle, ...);
EFI_STATUS EFIAPI uninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...);
EFI_STATUS EFIAPI locateDevicePath(EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath, EFI_HANDLE* device);
EFI_STATUS EFIAPI connectController(EFI_HANDLE controller, EFI_HANDLE* driverImage,
                                    EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, BOOLEAN recursive);
EFI_STATUS EFIAPI disconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child);

// Memory allocation services, pool aside (PageServices.cpp).
EFI_STATUS EFIAPI allocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory);
EFI_STATUS EFIAPI freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
EFI_STATUS EFIAPI getMemoryMap(UINTN* memoryMapSize, EFI_MEMORY_DESCRIPTOR* memoryMap, UINTN* mapKey,
                               UINTN* descriptorSize, UINT32* descriptorVersion);
void showAllocateType(std::string& out, std::uint64_t bits);
// The memory map as GetMemoryMap hands it out.
std::vector<EFI_MEMORY_DESCRIPTOR> currentMap();

// The configuration tables (ConfigurationTables.cpp).
EFI_STATUS EFIAPI installConfigurationTable(EFI_GUID* guid, VOID* table);

// Event, timer and task priority services (EventServices.cpp).
EFI_TPL EFIAPI raiseTpl(EFI_TPL newTpl);
VOID EFIAPI restoreTpl(EFI_TPL oldTpl);
EFI_STATUS EFIAPI createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID* context, EFI_EVENT* event);
EFI_STATUS EFIAPI createEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID* context,
                                const EFI_GUID* group, EFI_EVENT* event);
EFI_STATUS EFIAPI setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime);
EFI_STATUS EFIAPI waitForEvent(UINTN numberOfEvents, EFI_EVENT* event, UINTN* index);
EFI_STATUS EFIAPI signalEvent(EFI_EVENT event);
EFI_STATUS EFIAPI closeEvent(EFI_EVENT event);
EFI_STATUS EFIAPI checkEvent(EFI_EVENT event);
// Lets time pass until `until`, timers falling due as they do; stops the
// running image when its time is up, stopped at `where` ("its call of BootServices.Stall").
void passTime(EventClock::time_point until, const char* where);

// Miscellaneous boot services (MiscServices.cpp).
EFI_STATUS EFIAPI stall(UINTN microseconds);
EFI_STATUS EFIAPI setWatchdogTimer(UINTN timeout, UINT64 watchdogCode, UINTN dataSize, CHAR16* watchdogData);
EFI_STATUS EFIAPI getNextMonotonicCount(UINT64* count);
EFI_STATUS EFIAPI calculateCrc32(VOID* data, UINTN dataSize, UINT32* crc32);
VOID EFIAPI copyMem(VOID* destination, VOID* source, UINTN length);
VOID EFIAPI setMem(VOID* buffer, UINTN size, UINT8 value);

}  // namespace host::fw

#endif
