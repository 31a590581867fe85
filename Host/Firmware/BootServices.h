// EFI_BOOT_SERVICES as rows, in table order: each slot's function, how its
// calls are traced, and what a partial service leaves out. BootServices.cpp
// binds the table; each service lives in the file of its group
// (BootServiceGroups.h) and records its calls with BootCall<"Member">.
#ifndef HOST_FIRMWARE_BOOT_SERVICES_H_
#define HOST_FIRMWARE_BOOT_SERVICES_H_

#include "Firmware/BootServiceGroups.h"
#include "Firmware/ServiceTable.h"
#include "Firmware/TracedCall.h"

#include <Uefi.h>

namespace host::fw {
namespace boot_rows {

using Boot = EFI_BOOT_SERVICES;

// A nameless field for free text that a service supplies itself. In most rows that use it, it
// stands among the results, as for StartImage. The two services on multiple protocol interfaces
// have it among the arguments instead, where it can stand for a variable list that has no fixed
// fields.
constexpr TraceField kNote{"", show::text};
// Shown as a bare address, because what it points to differs by row. SetTimer, SignalEvent,
// CloseEvent and CheckEvent get the event itself. WaitForEvent gets an array of events, and
// CreateEvent and CreateEventEx get the place to store a new one, which is why those two also list
// *Event as a result.
constexpr TraceField kEvent{"Event", show::pointer};
// For services that take the handle by value. InstallProtocolInterface and
// InstallMultipleProtocolInterfaces take a pointer to it, so their rows spell out a pointer field
// named Handle followed by *Handle in parentheses. Using this field there would treat the address
// of the variable as a handle.
constexpr TraceField kHandle{"Handle", show::handle};
// Fits parameters that are a single EFI_GUID pointer. ProtocolsPerHandle returns an array of such
// pointers, so its row shows the buffer as an address. GUIDs with another role have fields under
// their own names, such as Guid and EventGroup.
constexpr TraceField kProtocol{"Protocol", show::guid};
// The parameter as passed, with two meanings. For InstallProtocolInterface and
// UninstallProtocolInterface it is the interface itself. For HandleProtocol, OpenProtocol and
// LocateProtocol it is the address of the variable that receives one.
constexpr TraceField kInterface{"Interface", show::pointer};
// The result that goes with the second meaning: the interface pointer stored for the caller. It
// belongs in the result list of a row, since the variable holds nothing meaningful until the
// service has succeeded.
constexpr TraceField kFoundInterface{"*Interface", show::pointer};
// Uses a formatter of its own, declared in BootServiceGroups.h, in place of a general one. It is
// given the bits that the image passed, which may be none of the enum's named values, so it has to
// cope with any number.
constexpr TraceField kSearchType{"SearchType", showSearchType};
// Traced as a plain address because its meaning hangs on the search type: UEFI uses it as the
// registration from RegisterProtocolNotify for ByRegisterNotify, and ignores it for AllHandles and
// ByProtocol.
constexpr TraceField kSearchKey{"SearchKey", show::pointer};
// For the services that act on an image already loaded. LoadImage has a parameter of the same
// name, but there it is the address that receives the new handle, so that row uses a pointer field
// and lists *ImageHandle as a result.
constexpr TraceField kImageHandle{"ImageHandle", show::handle};
// Shared by OpenProtocol and CloseProtocol, so that an open and the close that undoes it show the
// same agent in the same form and can be matched in a trace.
constexpr TraceField kAgent{"AgentHandle", show::handle};
// In OpenProtocol and CloseProtocol this is the controller on whose behalf the interface is used.
// In ConnectController and DisconnectController it is the one that drivers are started or stopped
// on.
constexpr TraceField kController{"ControllerHandle", show::handle};

}  // namespace boot_rows

// clang-format off
inline constexpr auto kBootServices = [] {
  using namespace boot_rows;
  // A row gives the slot with its function, the argument fields, then where needed the result
  // fields and a note on what is partial. The VALUE macros are for functions that do not return
  // EFI_STATUS, such as RaiseTPL and CopyMem. Reserved has no function but keeps its row, since
  // the assertion below wants every slot from the end of the table header to the end of the table,
  // in order. A field starting with a star shows what a pointer leads to, and among the arguments
  // it follows that pointer in parentheses.
  return serviceTable<Boot>("BootServices", {
    {HOST_UNGUARDED_VALUE_SERVICE(Boot, RaiseTPL, raiseTpl), {{"NewTpl", show::decimal}}, {{"", show::decimal}}},
    {HOST_UNGUARDED_VALUE_SERVICE(Boot, RestoreTPL, restoreTpl), {{"OldTpl", show::decimal}}},
    {HOST_SERVICE(Boot, AllocatePages, allocatePages),
     {{"Type", showAllocateType}, {"MemoryType", show::hex}, {"Pages", show::decimal}, {"Memory", show::pointer},
      {"*Memory", show::hex, " (", ")"}},
     {{"*Memory", show::hex}}},
    {HOST_SERVICE(Boot, FreePages, freePages), {{"Memory", show::hex}, {"Pages", show::decimal}}},
    {HOST_SERVICE(Boot, GetMemoryMap, getMemoryMap),
     {{"MemoryMapSize", show::pointer}, {"*MemoryMapSize", show::decimal, " (", ")"}, {"MemoryMap", show::pointer},
      {"MapKey", show::pointer}, {"DescriptorSize", show::pointer}, {"DescriptorVersion", show::pointer}},
     {{"*MemoryMapSize", show::decimal}, {"*MapKey", show::decimal}, {"descriptors", show::decimal}}},
    {HOST_UNGUARDED_SERVICE(Boot, AllocatePool, allocatePool),
     {{"PoolType", show::decimal}, {"Size", show::decimal}, {"Buffer", show::pointer}},
     {{"*Buffer", show::pointer}}},
    {HOST_UNGUARDED_SERVICE(Boot, FreePool, freePool), {{"Buffer", show::pointer}}},
    {HOST_SERVICE(Boot, CreateEvent, createEvent),
     {{"Type", show::hex}, {"NotifyTpl", show::decimal}, {"NotifyFunction", show::pointer},
      {"NotifyContext", show::pointer}, kEvent},
     {{"*Event", show::pointer}}},
    {HOST_SERVICE(Boot, SetTimer, setTimer), {kEvent, {"Type", show::decimal}, {"TriggerTime", show::decimal}}},
    {HOST_SERVICE(Boot, WaitForEvent, waitForEvent),
     {{"NumberOfEvents", show::decimal}, kEvent, {"Index", show::pointer}},
     {{"*Index", show::decimal}, kNote}},
    {HOST_SERVICE(Boot, SignalEvent, signalEvent), {kEvent}},
    {HOST_SERVICE(Boot, CloseEvent, closeEvent), {kEvent}},
    {HOST_SERVICE(Boot, CheckEvent, checkEvent), {kEvent}},
    {HOST_SERVICE(Boot, InstallProtocolInterface, installProtocolInterface),
     {{"Handle", show::pointer}, {"*Handle", show::handle, " (", ")"}, kProtocol, {"InterfaceType", show::decimal},
      kInterface},
     {{"*Handle", show::handle}}},
    {HOST_SERVICE(Boot, ReinstallProtocolInterface, reinstallProtocolInterface),
     {kHandle, kProtocol, {"OldInterface", show::pointer}, {"NewInterface", show::pointer}}},
    {HOST_SERVICE(Boot, UninstallProtocolInterface, uninstallProtocolInterface), {kHandle, kProtocol, kInterface}},
    {HOST_SERVICE(Boot, HandleProtocol, handleProtocol), {kHandle, kProtocol, kInterface}, {kFoundInterface}},
    {HOST_UNPROVIDED(Boot, Reserved)},
    {HOST_SERVICE(Boot, RegisterProtocolNotify, registerProtocolNotify),
     {kProtocol, kEvent, {"Registration", show::pointer}}, {{"*Registration", show::pointer}}},
    {HOST_SERVICE(Boot, LocateHandle, locateHandle),
     {kSearchType, kProtocol, kSearchKey, {"BufferSize", show::pointer}, {"*BufferSize", show::decimal, " (", ")"},
      {"Buffer", show::pointer}},
     {{"*BufferSize", show::decimal}}},
    {HOST_SERVICE(Boot, LocateDevicePath, locateDevicePath),
     {kProtocol, {"DevicePath", show::pointer}, {"*DevicePath", show::pointer, " (", ")"}, {"Device", show::pointer}},
     {{"*Device", show::handle}, {"*DevicePath", show::pointer}, kNote}},
    {HOST_SERVICE(Boot, InstallConfigurationTable, installConfigurationTable), {{"Guid", show::guid}, {"Table", show::pointer}}},
    {HOST_SERVICE(Boot, LoadImage, loadImage),
     {{"BootPolicy", show::decimal}, {"ParentImageHandle", show::handle}, {"DevicePath", show::pointer},
      {"SourceBuffer", show::pointer}, {"SourceSize", show::decimal}, {"ImageHandle", show::pointer}},
     {{"*ImageHandle", show::handle}, kNote}},
    {HOST_SERVICE(Boot, StartImage, startImage),
     {kImageHandle, {"ExitDataSize", show::pointer}, {"ExitData", show::pointer}},
     {kNote, {"*ExitData", show::string}}},
    {HOST_SERVICE(Boot, Exit, exitImage),
     {kImageHandle, {"ExitStatus", show::status}, {"ExitDataSize", show::decimal}, {"ExitData", show::pointer}},
     {kNote}},
    {HOST_SERVICE(Boot, UnloadImage, unloadImage), {kImageHandle}, {kNote},
     "an image never started, or a resident driver through its Unload function: a started application has none"},
    {HOST_SERVICE(Boot, ExitBootServices, exitBootServices), {kImageHandle, {"MapKey", show::decimal}}, {kNote},
     "boot services are gone after it: a call of one, or of a console's or the screen's member, ends the run"},
    {HOST_SERVICE(Boot, GetNextMonotonicCount, getNextMonotonicCount), {{"Count", show::pointer}},
     {{"*Count", show::hex}}},
    {HOST_SERVICE(Boot, Stall, stall), {{"Microseconds", show::decimal}}},
    {HOST_SERVICE(Boot, SetWatchdogTimer, setWatchdogTimer),
     {{"Timeout", show::decimal}, {"WatchdogCode", show::hex}, {"DataSize", show::decimal},
      {"WatchdogData", show::pointer}},
     {kNote},
     "accepted, but --timeout rules"},
    {HOST_SERVICE(Boot, ConnectController, connectController),
     {kController, {"DriverImageHandle", show::pointer}, {"RemainingDevicePath", show::pointer},
      {"Recursive", show::decimal}},
     {kNote},
     "Recursive does not go on to the children a driver makes"},
    {HOST_SERVICE(Boot, DisconnectController, disconnectController),
     {kController, {"DriverImageHandle", show::handle}, {"ChildHandle", show::handle}},
     {kNote},
     "a ChildHandle does not narrow it: each driver stops on the whole controller"},
    {HOST_SERVICE(Boot, OpenProtocol, openProtocol),
     {kHandle, kProtocol, kInterface, kAgent, kController, {"Attributes", showOpenAttributes}},
     {kFoundInterface}},
    {HOST_SERVICE(Boot, CloseProtocol, closeProtocol), {kHandle, kProtocol, kAgent, kController}},
    {HOST_SERVICE(Boot, OpenProtocolInformation, openProtocolInformation),
     {kHandle, kProtocol, {"EntryBuffer", show::pointer}, {"EntryCount", show::pointer}},
     {{"*EntryBuffer", show::pointer}, {"*EntryCount", show::decimal}}},
    {HOST_SERVICE(Boot, ProtocolsPerHandle, protocolsPerHandle),
     {kHandle, {"ProtocolBuffer", show::pointer}, {"ProtocolBufferCount", show::pointer}},
     {{"*ProtocolBuffer", show::pointer}, {"*ProtocolBufferCount", show::decimal}}},
    {HOST_SERVICE(Boot, LocateHandleBuffer, locateHandleBuffer),
     {kSearchType, kProtocol, kSearchKey, {"NoHandles", show::pointer}, {"Buffer", show::pointer}},
     {{"*NoHandles", show::decimal}, {"*Buffer", show::pointer}}},
    {HOST_SERVICE(Boot, LocateProtocol, locateProtocol), {kProtocol, {"Registration", show::pointer}, kInterface},
     {kFoundInterface, {"", show::handle, " on "}}},
    {HOST_UNGUARDED_SERVICE(Boot, InstallMultipleProtocolInterfaces, installMultipleProtocolInterfaces),
     {{"Handle", show::pointer}, {"*Handle", show::handle, " (", ")"}, kNote},
     {{"*Handle", show::handle}}},
    {HOST_UNGUARDED_SERVICE(Boot, UninstallMultipleProtocolInterfaces, uninstallMultipleProtocolInterfaces),
     {kHandle, kNote}},
    {HOST_SERVICE(Boot, CalculateCrc32, calculateCrc32),
     {{"Data", show::pointer}, {"DataSize", show::decimal}, {"Crc32", show::pointer}},
     {{"*Crc32", show::hex}}},
    {HOST_VALUE_SERVICE(Boot, CopyMem, copyMem),
     {{"Destination", show::pointer}, {"Source", show::pointer}, {"Length", show::decimal}}},
    {HOST_VALUE_SERVICE(Boot, SetMem, setMem), {{"Buffer", show::pointer}, {"Size", show::decimal}, {"Value", show::hex}}},
    {HOST_SERVICE(Boot, CreateEventEx, createEventEx),
     {{"Type", show::hex}, {"NotifyTpl", show::decimal}, {"NotifyFunction", show::pointer},
      {"NotifyContext", show::pointer}, {"EventGroup", show::guid}, kEvent},
     {{"*Event", show::pointer}}},
  });
}();
// clang-format on
static_assert(coversSlots(kBootServices.rows, sizeof(EFI_TABLE_HEADER), sizeof(EFI_BOOT_SERVICES)),
              "every boot service slot is listed once, in table order");

// The record of one boot service call: BootCall<"FreePool"> call(buffer).
template <MemberName Member>
using BootCall = TracedCall<kBootServices, kBootServices.index(Member.view())>;

}  // namespace host::fw

#endif
