// The system table, boot services and runtime services as UEFI 2.x lays them out.
// Member order is the ABI: every table slot is declared, used or not.
#ifndef KIT_UEFI_UEFI_TABLES_H_
#define KIT_UEFI_UEFI_TABLES_H_

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiMultiPhase.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

// Gives an image its view of the firmware. The entry point receives the system table, which leads
// to the consoles, the configuration tables and the two service tables. Boot services handle
// memory, events, protocols and images and last until ExitBootServices succeeds; runtime services
// remain after it. Calls go through a pointer at a fixed offset, so the function types fix how
// arguments are passed and the asserts at the end fix where each table's key slots lie.
#define TPL_APPLICATION 4
#define TPL_CALLBACK 8
#define TPL_NOTIFY 16
// A higher number is a higher priority. Code at one level is interrupted only by notifications of
// a higher one, so raising to this level holds off the others.
#define TPL_HIGH_LEVEL 31

// Bits for OpenProtocol's Attributes. BY_DRIVER and EXCLUSIVE can be given together, as 0x30; the
// other values are used alone.
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL 0x00000004
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008
#define EFI_OPEN_PROTOCOL_BY_DRIVER 0x00000010
#define EFI_OPEN_PROTOCOL_EXCLUSIVE 0x00000020

#define EFI_PAGE_SIZE 0x1000
// The shift that matches EFI_PAGE_SIZE, 1 << 12 = 0x1000; the two must agree. Sizes round up to
// pages: 5000 bytes need (5000 + 0xFFF) >> 12 = 2.
#define EFI_PAGE_SHIFT 12
#define EFI_MEMORY_DESCRIPTOR_VERSION 1
#define EFI_MEMORY_UC 0x0000000000000001ULL
#define EFI_MEMORY_WC 0x0000000000000002ULL
#define EFI_MEMORY_WT 0x0000000000000004ULL
#define EFI_MEMORY_WB 0x0000000000000008ULL
#define EFI_MEMORY_XP 0x0000000000004000ULL
// Bit 63, so attributes have to stay in a UINT64; a UINTN on IA32 would lose it. It marks a region
// that runtime services need mapped after boot services end.
#define EFI_MEMORY_RUNTIME 0x8000000000000000ULL

#define EVT_TIMER 0x80000000
#define EVT_RUNTIME 0x40000000
#define EVT_NOTIFY_WAIT 0x00000100
#define EVT_NOTIFY_SIGNAL 0x00000200
// Contains EVT_NOTIFY_SIGNAL, 0x200, and a 1 that names the occasion. It is a complete event type,
// not a flag to combine with others.
#define EVT_SIGNAL_EXIT_BOOT_SERVICES 0x00000201
// Also a complete type: it includes EVT_RUNTIME and EVT_NOTIFY_SIGNAL.
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202

// The choice decides how AllocatePages reads *Memory: ignored on input for any pages, the highest
// acceptable address for a maximum, the exact start for an address.
typedef enum { AllocateAnyPages, AllocateMaxAddress, AllocateAddress, MaxAllocateType } EFI_ALLOCATE_TYPE;
// ByRegisterNotify looks at SearchKey, the registration from RegisterProtocolNotify, and
// ByProtocol looks at Protocol; AllHandles needs neither.
typedef enum { AllHandles, ByRegisterNotify, ByProtocol } EFI_LOCATE_SEARCH_TYPE;
typedef enum { EFI_NATIVE_INTERFACE } EFI_INTERFACE_TYPE;
typedef enum { TimerCancel, TimerPeriodic, TimerRelative } EFI_TIMER_DELAY;
typedef enum { EfiResetCold, EfiResetWarm, EfiResetShutdown, EfiResetPlatformSpecific } EFI_RESET_TYPE;

// Type is followed by four bytes of padding on both widths, so the 64-bit members start at 8 and
// the size is 8 + 4 * 8 = 40.
typedef struct {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
} EFI_MEMORY_DESCRIPTOR;

typedef struct {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
} EFI_OPEN_PROTOCOL_INFORMATION_ENTRY;

// VendorTable's type depends on VendorGuid. An entry is 16 + 4 = 20 bytes on IA32 and 16 + 8 = 24
// on X64.
typedef struct {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
} EFI_CONFIGURATION_TABLE;

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(IN EFI_EVENT Event, IN VOID *Context);

// Boot services.
typedef EFI_TPL(EFIAPI *EFI_RAISE_TPL)(IN EFI_TPL NewTpl);
// Takes the level that the matching RaiseTPL returned. Pairs have to nest, with the innermost
// raise restored first.
typedef VOID(EFIAPI *EFI_RESTORE_TPL)(IN EFI_TPL OldTpl);
// Memory points at a 64-bit address on IA32 too, so the address of a 4-byte pointer variable must
// not be passed: the service would write past it.
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_PAGES)(IN EFI_ALLOCATE_TYPE Type, IN EFI_MEMORY_TYPE MemoryType,
                                               IN UINTN Pages, IN OUT EFI_PHYSICAL_ADDRESS *Memory);
// Pages has to be given again, as the caller keeps the count from AllocatePages.
typedef EFI_STATUS(EFIAPI *EFI_FREE_PAGES)(IN EFI_PHYSICAL_ADDRESS Memory, IN UINTN Pages);
// A buffer that is too small gives EFI_BUFFER_TOO_SMALL and the needed size in *MemoryMapSize.
// Allocating that buffer can itself add descriptors, so leave room to spare. Step through the map
// by *DescriptorSize, which may be larger than sizeof(EFI_MEMORY_DESCRIPTOR).
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_MAP)(IN OUT UINTN *MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                               OUT UINTN *MapKey, OUT UINTN *DescriptorSize,
                                               OUT UINT32 *DescriptorVersion);
// Memory from here goes back through FreePool, not FreePages, and FreePool needs no size.
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(IN VOID *Buffer);
// NotifyFunction runs at NotifyTpl and receives NotifyContext, which therefore has to outlive the
// event.
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT)(IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                             IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                             IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event);
// TriggerTime is in units of 100 ns, so one second is 10,000,000. Setting a timer replaces the
// event's earlier setting, and TimerCancel removes it.
typedef EFI_STATUS(EFIAPI *EFI_SET_TIMER)(IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime);
// Index receives the position in the Event array of the one that was signaled. The call is allowed
// only at TPL_APPLICATION.
typedef EFI_STATUS(EFIAPI *EFI_WAIT_FOR_EVENT)(IN UINTN NumberOfEvents, IN EFI_EVENT *Event, OUT UINTN *Index);
typedef EFI_STATUS(EFIAPI *EFI_SIGNAL_EVENT)(IN EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_EVENT)(IN EFI_EVENT Event);
// The polling counterpart of WaitForEvent: it returns EFI_NOT_READY at once when the event is not
// signaled.
typedef EFI_STATUS(EFIAPI *EFI_CHECK_EVENT)(IN EFI_EVENT Event);
// Handle is in and out: when *Handle is NULL a new handle is created and stored there, otherwise
// the protocol is added to the existing one.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol,
                                                           IN EFI_INTERFACE_TYPE InterfaceType,
                                                           IN VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                             IN VOID *OldInterface, IN VOID *NewInterface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                             IN VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                OUT VOID **Interface);
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY)(IN EFI_GUID *Protocol, IN EFI_EVENT Event,
                                                         OUT VOID **Registration);
// BufferSize counts bytes, not handles: three handles take 12 on IA32 and 24 on X64. Too small a
// buffer gives EFI_BUFFER_TOO_SMALL with the needed size stored back.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE)(IN EFI_LOCATE_SEARCH_TYPE SearchType,
                                              IN EFI_GUID *Protocol OPTIONAL, IN VOID *SearchKey OPTIONAL,
                                              IN OUT UINTN *BufferSize, OUT EFI_HANDLE *Buffer);
// On success *DevicePath is moved to the first node past the part that matched, so pass a copy of
// the pointer if the start is still needed, for instance to free it.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_DEVICE_PATH)(IN EFI_GUID *Protocol,
                                                   IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                   OUT EFI_HANDLE *Device);
// A NULL Table removes the entry for Guid; a Guid already present has its pointer replaced.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_CONFIGURATION_TABLE)(IN EFI_GUID *Guid, IN VOID *Table);
// The image comes from SourceBuffer when that is given, and otherwise from DevicePath. Loading
// does not run it; StartImage does that with the returned handle.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_LOAD)(IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
                                           IN EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                                           IN VOID *SourceBuffer OPTIONAL, IN UINTN SourceSize,
                                           OUT EFI_HANDLE *ImageHandle);
// Returns when the image returns from its entry point or calls Exit. ExitData, if any, is pool
// memory that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(IN EFI_HANDLE ImageHandle, OUT UINTN *ExitDataSize,
                                            OUT CHAR16 **ExitData OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_EXIT)(IN EFI_HANDLE ImageHandle, IN EFI_STATUS ExitStatus, IN UINTN ExitDataSize,
                                     IN CHAR16 *ExitData OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_UNLOAD)(IN EFI_HANDLE ImageHandle);
// MapKey has to come from the latest GetMemoryMap. Any allocation in between can make it stale,
// and the call then fails with EFI_INVALID_PARAMETER; fetch the map again and retry.
typedef EFI_STATUS(EFIAPI *EFI_EXIT_BOOT_SERVICES)(IN EFI_HANDLE ImageHandle, IN UINTN MapKey);
typedef EFI_STATUS(EFIAPI *EFI_GET_NEXT_MONOTONIC_COUNT)(OUT UINT64 *Count);
typedef EFI_STATUS(EFIAPI *EFI_STALL)(IN UINTN Microseconds);
// Timeout is in seconds, unlike Stall's microseconds and SetTimer's 100 ns units. Zero turns the
// watchdog off.
typedef EFI_STATUS(EFIAPI *EFI_SET_WATCHDOG_TIMER)(IN UINTN Timeout, IN UINT64 WatchdogCode, IN UINTN DataSize,
                                                   IN CHAR16 *WatchdogData OPTIONAL);
// DriverImageHandle is an array ended by a NULL handle, not a single handle as in
// DisconnectController.
typedef EFI_STATUS(EFIAPI *EFI_CONNECT_CONTROLLER)(IN EFI_HANDLE ControllerHandle,
                                                   IN EFI_HANDLE *DriverImageHandle OPTIONAL,
                                                   IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL,
                                                   IN BOOLEAN Recursive);
typedef EFI_STATUS(EFIAPI *EFI_DISCONNECT_CONTROLLER)(IN EFI_HANDLE ControllerHandle,
                                                      IN EFI_HANDLE DriverImageHandle OPTIONAL,
                                                      IN EFI_HANDLE ChildHandle OPTIONAL);
// Interface may be left out only with EFI_OPEN_PROTOCOL_TEST_PROTOCOL, which merely asks whether
// the protocol is there.
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                              OUT VOID **Interface OPTIONAL, IN EFI_HANDLE AgentHandle,
                                              IN EFI_HANDLE ControllerHandle, IN UINT32 Attributes);
// Handle, Protocol, AgentHandle and ControllerHandle have to be those of the OpenProtocol call,
// since together they identify the open to end.
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_PROTOCOL)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                               IN EFI_HANDLE AgentHandle, IN EFI_HANDLE ControllerHandle);
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL_INFORMATION)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                          OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                          OUT UINTN *EntryCount);
// The service allocates the array of GUID pointers and the caller frees it with FreePool. The
// GUIDs that it points to are not the caller's to free.
typedef EFI_STATUS(EFIAPI *EFI_PROTOCOLS_PER_HANDLE)(IN EFI_HANDLE Handle, OUT EFI_GUID ***ProtocolBuffer,
                                                     OUT UINTN *ProtocolBufferCount);
// Unlike LocateHandle it allocates the array itself and reports a count of handles, not bytes. The
// caller frees Buffer.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(IN EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     IN EFI_GUID *Protocol OPTIONAL,
                                                     IN VOID *SearchKey OPTIONAL, OUT UINTN *NoHandles,
                                                     OUT EFI_HANDLE **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(IN EFI_GUID *Protocol, IN VOID *Registration OPTIONAL,
                                                OUT VOID **Interface);
// The arguments after Handle are pairs of a GUID pointer and an interface pointer, ended by a NULL
// in place of a GUID. That NULL has to be pointer-sized: a plain int 0 is too narrow on X64.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(IN OUT EFI_HANDLE *Handle, ...);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(IN EFI_HANDLE Handle, ...);
typedef EFI_STATUS(EFIAPI *EFI_CALCULATE_CRC32)(IN VOID *Data, IN UINTN DataSize, OUT UINT32 *Crc32);
// Destination comes first, and the two ranges may overlap.
typedef VOID(EFIAPI *EFI_COPY_MEM)(IN VOID *Destination, IN VOID *Source, IN UINTN Length);
// Size comes before Value, the reverse of the C library's memset.
typedef VOID(EFIAPI *EFI_SET_MEM)(IN VOID *Buffer, IN UINTN Size, IN UINT8 Value);
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT_EX)(IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                                IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                                IN CONST VOID *NotifyContext OPTIONAL,
                                                IN CONST EFI_GUID *EventGroup OPTIONAL, OUT EFI_EVENT *Event);

#define EFI_BOOT_SERVICES_SIGNATURE 0x56524553544f4f42ULL
#define EFI_RUNTIME_SERVICES_SIGNATURE 0x56524553544e5552ULL
#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL
// The major version is in the upper half and the minor, times ten, in the lower: 2 and 70 make
// 0x00020046, UEFI 2.7.
#define EFI_SYSTEM_TABLE_REVISION ((2U << 16) | 70U)

typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_RAISE_TPL RaiseTPL;
  EFI_RESTORE_TPL RestoreTPL;
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  EFI_GET_MEMORY_MAP GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  EFI_CREATE_EVENT CreateEvent;
  EFI_SET_TIMER SetTimer;
  EFI_WAIT_FOR_EVENT WaitForEvent;
  EFI_SIGNAL_EVENT SignalEvent;
  EFI_CLOSE_EVENT CloseEvent;
  EFI_CHECK_EVENT CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  // Has no function type but still fills a slot, at 92 on IA32 and 160 on X64. Without it
  // RegisterProtocolNotify and every service after it would be called through the wrong pointer.
  VOID *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
  EFI_LOCATE_HANDLE LocateHandle;
  EFI_LOCATE_DEVICE_PATH LocateDevicePath;
  EFI_INSTALL_CONFIGURATION_TABLE InstallConfigurationTable;
  EFI_IMAGE_LOAD LoadImage;
  EFI_IMAGE_START StartImage;
  EFI_EXIT Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  EFI_EXIT_BOOT_SERVICES ExitBootServices;
  EFI_GET_NEXT_MONOTONIC_COUNT GetNextMonotonicCount;
  EFI_STALL Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
  EFI_CONNECT_CONTROLLER ConnectController;
  EFI_DISCONNECT_CONTROLLER DisconnectController;
  EFI_OPEN_PROTOCOL OpenProtocol;
  EFI_CLOSE_PROTOCOL CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION OpenProtocolInformation;
  EFI_PROTOCOLS_PER_HANDLE ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;
  EFI_CALCULATE_CRC32 CalculateCrc32;
  EFI_COPY_MEM CopyMem;
  EFI_SET_MEM SetMem;
  // The last of the 44 slots, number 43 counting from zero, hence the offsets 24 + 43 * 4 = 196
  // and 24 + 43 * 8 = 368 asserted below.
  EFI_CREATE_EVENT_EX CreateEventEx;
} EFI_BOOT_SERVICES;

// Runtime services.
typedef struct {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  // Fills offset 7 explicitly, so that Nanosecond begins at 8. With Pad2 at the end the structure
  // is 16 bytes.
  UINT8 Pad1;
  UINT32 Nanosecond;
  // Signed, in minutes; 0x07FF means that the zone is not specified and the time is local.
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
} EFI_TIME;

typedef struct {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
} EFI_TIME_CAPABILITIES;

typedef struct {
  EFI_GUID CapsuleGuid;
  // The payload begins this many bytes from the start of the header, which can be more than
  // sizeof(EFI_CAPSULE_HEADER), 28.
  UINT32 HeaderSize;
  UINT32 Flags;
  // Counts the header too, so the payload is CapsuleImageSize - HeaderSize bytes.
  UINT32 CapsuleImageSize;
} EFI_CAPSULE_HEADER;

typedef EFI_STATUS(EFIAPI *EFI_GET_TIME)(OUT EFI_TIME *Time, OUT EFI_TIME_CAPABILITIES *Capabilities OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SET_TIME)(IN EFI_TIME *Time);
typedef EFI_STATUS(EFIAPI *EFI_GET_WAKEUP_TIME)(OUT BOOLEAN *Enabled, OUT BOOLEAN *Pending, OUT EFI_TIME *Time);
typedef EFI_STATUS(EFIAPI *EFI_SET_WAKEUP_TIME)(IN BOOLEAN Enable, IN EFI_TIME *Time OPTIONAL);
// Called after ExitBootServices, with a map whose VirtualStart fields the caller has filled in.
// DescriptorSize has to be the one GetMemoryMap returned.
typedef EFI_STATUS(EFIAPI *EFI_SET_VIRTUAL_ADDRESS_MAP)(IN UINTN MemoryMapSize, IN UINTN DescriptorSize,
                                                        IN UINT32 DescriptorVersion,
                                                        IN EFI_MEMORY_DESCRIPTOR *VirtualMap);
// ConvertPointer's DebugDisposition: a null *Address is left as it is.
#define EFI_OPTIONAL_PTR 0x00000001
// Rewrites *Address in place, from its physical to its new virtual value. It is usable only while
// the address map is being changed, that is from an EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE
// notification.
typedef EFI_STATUS(EFIAPI *EFI_CONVERT_POINTER)(IN UINTN DebugDisposition, IN OUT VOID **Address);
// DataSize is the buffer's size in bytes on input and the variable's on output. A call with size
// zero fails with EFI_BUFFER_TOO_SMALL and so tells how much to allocate.
typedef EFI_STATUS(EFIAPI *EFI_GET_VARIABLE)(IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid,
                                             OUT UINT32 *Attributes OPTIONAL, IN OUT UINTN *DataSize,
                                             OUT VOID *Data OPTIONAL);
// Start with an empty name, then pass back the name and GUID of each call unchanged to get the
// next, until EFI_NOT_FOUND. VariableNameSize is in bytes, two per character with the NUL, and has
// to be reset to the buffer's size before each call.
typedef EFI_STATUS(EFIAPI *EFI_GET_NEXT_VARIABLE_NAME)(IN OUT UINTN *VariableNameSize, IN OUT CHAR16 *VariableName,
                                                       IN OUT EFI_GUID *VendorGuid);
// Replaces the whole value. A DataSize of zero deletes the variable, unless Attributes asks for an
// append.
typedef EFI_STATUS(EFIAPI *EFI_SET_VARIABLE)(IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid, IN UINT32 Attributes,
                                             IN UINTN DataSize, IN VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_GET_NEXT_HIGH_MONO_COUNT)(OUT UINT32 *HighCount);
// Has no status to report because it does not return to the caller.
typedef VOID(EFIAPI *EFI_RESET_SYSTEM)(IN EFI_RESET_TYPE ResetType, IN EFI_STATUS ResetStatus, IN UINTN DataSize,
                                       IN VOID *ResetData OPTIONAL);
// ScatterGatherList is a physical address and stays 64 bits wide on IA32, where a pointer would be
// 4 bytes.
typedef EFI_STATUS(EFIAPI *EFI_UPDATE_CAPSULE)(IN EFI_CAPSULE_HEADER **CapsuleHeaderArray, IN UINTN CapsuleCount,
                                               IN EFI_PHYSICAL_ADDRESS ScatterGatherList OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_QUERY_CAPSULE_CAPABILITIES)(IN EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                                           IN UINTN CapsuleCount, OUT UINT64 *MaximumCapsuleSize,
                                                           OUT EFI_RESET_TYPE *ResetType);
typedef EFI_STATUS(EFIAPI *EFI_QUERY_VARIABLE_INFO)(IN UINT32 Attributes, OUT UINT64 *MaximumVariableStorageSize,
                                                    OUT UINT64 *RemainingVariableStorageSize,
                                                    OUT UINT64 *MaximumVariableSize);

typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_GET_TIME GetTime;
  EFI_SET_TIME SetTime;
  EFI_GET_WAKEUP_TIME GetWakeupTime;
  EFI_SET_WAKEUP_TIME SetWakeupTime;
  EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
  EFI_CONVERT_POINTER ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  EFI_GET_NEXT_HIGH_MONO_COUNT GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  EFI_UPDATE_CAPSULE UpdateCapsule;
  EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;
  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
} EFI_RUNTIME_SERVICES;

typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  // On X64 four bytes of padding follow, since this ends at 36 and the next handle needs 40. On
  // IA32 ConsoleInHandle follows directly at 32.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  // An array of NumberOfTableEntries entries with no end marker, searched by VendorGuid.
  // InstallConfigurationTable can change both members, so read them afresh for each search.
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
} EFI_SYSTEM_TABLE;

// The image's first function. Its EFIAPI matters on X64, where the arguments arrive by the
// Microsoft convention; the status it returns goes back through StartImage.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

static_assert(offsetof(EFI_SYSTEM_TABLE, FirmwareRevision) == EFI_BY_WIDTH(28, 32), "FirmwareRevision slot");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConsoleInHandle) == EFI_BY_WIDTH(32, 40), "ConsoleInHandle slot");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == EFI_BY_WIDTH(44, 64), "ConOut slot (measured on IA32)");
static_assert(offsetof(EFI_SYSTEM_TABLE, StdErr) == EFI_BY_WIDTH(52, 80), "StdErr slot");
// IA32 places seven 4-byte members from 32 up to 60. X64 has seven 8-byte ones from 40 up to 96.
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == EFI_BY_WIDTH(60, 96), "BootServices slot (measured on IA32)");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == EFI_BY_WIDTH(68, 112), "ConfigurationTable slot");
static_assert(sizeof(EFI_SYSTEM_TABLE) == EFI_BY_WIDTH(72, 120), "EFI_SYSTEM_TABLE layout");
// Five services come before it after the 24-byte header: 24 + 5 * 4 = 44 and 24 + 5 * 8 = 64. A
// slot added, dropped or resized above would break this and the later offsets.
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == EFI_BY_WIDTH(44, 64), "AllocatePool slot");
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == EFI_BY_WIDTH(88, 152),
              "HandleProtocol slot (measured on IA32)");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandle) == EFI_BY_WIDTH(100, 176), "LocateHandle slot");
static_assert(offsetof(EFI_BOOT_SERVICES, OpenProtocol) == EFI_BY_WIDTH(152, 280), "OpenProtocol slot");
// Slot 37 counting from zero: 24 + 37 * 4 = 172 and 24 + 37 * 8 = 320.
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == EFI_BY_WIDTH(172, 320),
              "LocateProtocol slot (measured on IA32)");
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEventEx) == EFI_BY_WIDTH(196, 368), "CreateEventEx slot");
// A total catches a missing or extra slot, 200 bytes on IA32 and 376 on X64, but not two slots
// swapped; the offset checks above cover chosen slots only.
static_assert(sizeof(EFI_BOOT_SERVICES) == EFI_BY_WIDTH(24 + 44 * 4, 24 + 44 * 8), "EFI_BOOT_SERVICES has 44 slots");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == EFI_BY_WIDTH(24 + 14 * 4, 24 + 14 * 8),
              "EFI_RUNTIME_SERVICES has 14 slots");
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40, "EFI_MEMORY_DESCRIPTOR layout");
// Two handles come first, at 4 or 8 bytes each, and the two UINT32 members then fill the rest
// without padding.
static_assert(offsetof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, Attributes) == EFI_BY_WIDTH(8, 16) &&
                  sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == EFI_BY_WIDTH(16, 24),
              "EFI_OPEN_PROTOCOL_INFORMATION_ENTRY layout");
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == EFI_BY_WIDTH(20, 24), "EFI_CONFIGURATION_TABLE layout");

#endif
