// EFI_RUNTIME_SERVICES as rows, in table order (ServiceTable.h): variables
// and time (VariableServices.cpp, TimeServices.cpp) and ResetSystem
// (ResetServices.cpp) are served, every other slot is a loud stub, so an
// image that reaches for them fails visibly.
#ifndef HOST_FIRMWARE_RUNTIME_SERVICES_H_
#define HOST_FIRMWARE_RUNTIME_SERVICES_H_

#include "Firmware/ServiceTable.h"
#include "Firmware/TracedCall.h"

#include <Uefi.h>

#include <cstdint>
#include <string>

namespace host::fw {

EFI_STATUS EFIAPI getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities);
EFI_STATUS EFIAPI setTime(EFI_TIME* time);
EFI_STATUS EFIAPI getVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32* attributes, UINTN* dataSize,
                              VOID* data);
// The name, its size and the GUID are both input and output: the caller passes back the previous
// result to get the one after it, so these buffers must be kept between calls.
EFI_STATUS EFIAPI getNextVariableName(UINTN* variableNameSize, CHAR16* variableName, EFI_GUID* vendorGuid);
EFI_STATUS EFIAPI setVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32 attributes, UINTN dataSize,
                              VOID* data);
EFI_STATUS EFIAPI queryVariableInfo(UINT32 attributes, UINT64* maximumStorage, UINT64* remainingStorage,
                                    UINT64* maximumVariable);
EFI_STATUS EFIAPI setVirtualAddressMap(UINTN memoryMapSize, UINTN descriptorSize, UINT32 descriptorVersion,
                                       EFI_MEMORY_DESCRIPTOR* virtualMap);
EFI_STATUS EFIAPI convertPointer(UINTN debugDisposition, VOID** address);
EFI_STATUS EFIAPI getNextHighMonotonicCount(UINT32* highCount);
// Does its reporting first and calls endAll last, because that ends the running images, the
// caller's among them. dataSize counts bytes, so 20 allows at most ten CHAR16 of reason text; a
// null resetData gives no reason.
VOID EFIAPI resetSystem(EFI_RESET_TYPE resetType, EFI_STATUS resetStatus, UINTN dataSize, VOID* resetData);
void showTime(std::string& out, std::uint64_t bits);
// Appends to out and leaves what is there. Values 0 to 3 give the type's name, so 2 adds
// "EfiResetShutdown"; a larger one is shown in hex, since an image may pass any number.
// resetSystem uses it for its diagnostic as well as the row below.
void showResetType(std::string& out, std::uint64_t bits);

namespace runtime_rows {
using Runtime = EFI_RUNTIME_SERVICES;
// Shared by the GetVariable and SetVariable rows, where the GUID is input alone.
// GetNextVariableName shows the GUID among its results instead.
constexpr TraceField kVendorGuid{"VendorGuid", show::guid};
}  // namespace runtime_rows

// clang-format off
inline constexpr auto kRuntimeServices = [] {
  using namespace runtime_rows;
  // A served row holds the slot with its function, the argument fields, the result fields and a
  // note. The position of each matters: SetTime and SetVariable need the empty braces so that
  // their text lands in the note. A pointer and what it points at are separate fields, so
  // GetVariable has six argument fields for five parameters. The result field with an empty name
  // carries free text, such as the "the run ends" that resetSystem passes. Rows must stay in slot
  // order, or the assertion below fails.
  return serviceTable<Runtime>("RuntimeServices", {
    {HOST_SERVICE(Runtime, GetTime, getTime), {{"Time", show::pointer}, {"Capabilities", show::pointer}},
     {{"*Time", showTime}}},
    {HOST_SERVICE(Runtime, SetTime, setTime), {{"Time", show::pointer}, {"*Time", showTime, " (", ")"}}, {},
     "moves the platform's clock, never the host's"},
    {HOST_UNPROVIDED(Runtime, GetWakeupTime)},
    {HOST_UNPROVIDED(Runtime, SetWakeupTime)},
    {HOST_SERVICE(Runtime, SetVirtualAddressMap, setVirtualAddressMap),
     {{"MemoryMapSize", show::decimal}, {"DescriptorSize", show::decimal}, {"DescriptorVersion", show::decimal},
      {"VirtualMap", show::pointer}},
     {{"", show::text}},
     "after ExitBootServices, once; the platform's runtime services stay where they are"},
    {HOST_SERVICE(Runtime, ConvertPointer, convertPointer),
     {{"DebugDisposition", show::hex}, {"Address", show::pointer}},
     {{"", show::text}},
     "while SetVirtualAddressMap's notify functions run"},
    {HOST_SERVICE(Runtime, GetVariable, getVariable),
     {{"VariableName", show::string}, kVendorGuid, {"Attributes", show::pointer}, {"DataSize", show::pointer},
      {"*DataSize", show::decimal, " (", ")"}, {"Data", show::pointer}},
     {{"*DataSize", show::decimal}, {"*Attributes", show::hex}}},
    // The name and the GUID are given and handed back in the same places: shown as they come back.
    {HOST_SERVICE(Runtime, GetNextVariableName, getNextVariableName),
     {{"VariableNameSize", show::pointer}, {"*VariableNameSize", show::decimal, " (", ")"},
      {"VariableName", show::pointer}, {"VendorGuid", show::pointer}},
     {{"*VariableNameSize", show::decimal}, {"*VariableName", show::string}, {"*VendorGuid", show::guid}}},
    {HOST_SERVICE(Runtime, SetVariable, setVariable),
     {{"VariableName", show::string}, kVendorGuid, {"Attributes", show::hex}, {"DataSize", show::decimal},
      {"Data", show::pointer}},
     {},
     "hardware-error variables and authenticated writes are EFI_UNSUPPORTED, but the secure boot keys' in setup mode"},
    {HOST_SERVICE(Runtime, GetNextHighMonotonicCount, getNextHighMonotonicCount), {{"HighCount", show::pointer}},
     {{"*HighCount", show::decimal}}},
    {HOST_UNGUARDED_VALUE_SERVICE(Runtime, ResetSystem, resetSystem),
     {{"ResetType", showResetType}, {"ResetStatus", show::status}, {"DataSize", show::decimal},
      {"ResetData", show::pointer}},
     {{"", show::text}},
     "ends the run, as the machine would go down"},
    {HOST_UNPROVIDED(Runtime, UpdateCapsule)},
    {HOST_UNPROVIDED(Runtime, QueryCapsuleCapabilities)},
    {HOST_SERVICE(Runtime, QueryVariableInfo, queryVariableInfo),
     {{"Attributes", show::hex}, {"MaximumVariableStorageSize", show::pointer},
      {"RemainingVariableStorageSize", show::pointer}, {"MaximumVariableSize", show::pointer}},
     {{"*MaximumVariableStorageSize", show::decimal}, {"*RemainingVariableStorageSize", show::decimal},
      {"*MaximumVariableSize", show::decimal}}},
  });
}();
// clang-format on
static_assert(coversSlots(kRuntimeServices.rows, sizeof(EFI_TABLE_HEADER), sizeof(EFI_RUNTIME_SERVICES)),
              "every runtime service slot is listed once, in table order");

// The row is looked up by name at compile time, so RuntimeCall<"ResetSystem"> takes its field
// names and formats from the table. The values passed to it must follow the order of that row's
// argument fields; changing a row means changing the calls that use it.
template <MemberName Member>
using RuntimeCall = TracedCall<kRuntimeServices, kRuntimeServices.index(Member.view())>;

}  // namespace host::fw

#endif
