// The variable services of the runtime table over the firmware's store, each
// traced with its arguments.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Firmware/Services.h"
#include "Support/Describe.h"

#include <cstdio>
#include <cstring>

namespace host::fw {
namespace {

// Far past any variable the store can hold.
constexpr std::size_t kMaxNameLength = 32 * 1024;

// The bits are the EFI_TIME's address, not its value, so the time is read when the field is shown.
// Even with every field at its type's extreme (year 65535, nanosecond 4294967295, zone -32768) the
// text takes 61 characters and a NUL, within the 64.
void showTime(std::string& out, std::uint64_t bits) {
  const auto* time = reinterpret_cast<const EFI_TIME*>(static_cast<std::uintptr_t>(bits));
  if (!time) return void(out += "NULL");
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%09u zone %d daylight %u", time->Year, time->Month,
                time->Day, time->Hour, time->Minute, time->Second, time->Nanosecond, time->TimeZone, time->Daylight);
  out += text;
}

constexpr TraceField kVendorGuid{"VendorGuid", show::guid};
// The first list pairs by position with the TraceValues getVariable builds, the second with its
// results, so both sides must change together. DataSize takes two places: the pointer, then the
// number it points to.
constexpr TraceService kGetVariable{"RuntimeServices.GetVariable",
                                    {{"VariableName", show::string}, kVendorGuid, {"Attributes", show::pointer},
                                     {"DataSize", show::pointer}, {"*DataSize", show::decimal, " (", ")"},
                                     {"Data", show::pointer}},
                                    {{"*DataSize", show::decimal}, {"*Attributes", show::hex}}};
// The name and the GUID are given and handed back in the same places: shown as they come back.
constexpr TraceService kGetNextVariableName{
    "RuntimeServices.GetNextVariableName",
    {{"VariableNameSize", show::pointer}, {"*VariableNameSize", show::decimal, " (", ")"},
     {"VariableName", show::pointer}, {"VendorGuid", show::pointer}},
    {{"*VariableNameSize", show::decimal}, {"*VariableName", show::string}, {"*VendorGuid", show::guid}}};
constexpr TraceService kSetVariable{"RuntimeServices.SetVariable",
                                    {{"VariableName", show::string}, kVendorGuid, {"Attributes", show::hex},
                                     {"DataSize", show::decimal}, {"Data", show::pointer}}};
constexpr TraceService kQueryVariableInfo{
    "RuntimeServices.QueryVariableInfo",
    {{"Attributes", show::hex}, {"MaximumVariableStorageSize", show::pointer},
     {"RemainingVariableStorageSize", show::pointer}, {"MaximumVariableSize", show::pointer}},
    {{"*MaximumVariableStorageSize", show::decimal}, {"*RemainingVariableStorageSize", show::decimal},
     {"*MaximumVariableSize", show::decimal}}};
constexpr TraceService kGetTime{"RuntimeServices.GetTime", {{"Time", show::pointer}, {"Capabilities", show::pointer}},
                                {{"*Time", showTime}}};
constexpr TraceService kSetTime{"RuntimeServices.SetTime", {{"Time", show::pointer}, {"*Time", showTime, " (", ")"}}};

EFI_STATUS traced(const TraceService& service, const TraceValues& arguments, EFI_STATUS status,
                  const TraceValues& results = {}) {
  return activeFirmware().trace().record(service, arguments, status, results);
}

EFI_STATUS EFIAPI getVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32* attributes, UINTN* dataSize,
                              VOID* data) {
  // Taken before anything is written, since *DataSize is both input and output: the trace must
  // keep the size the caller offered.
  const TraceValues arguments{variableName, vendorGuid, attributes, dataSize, pointee(dataSize), data};
  const auto name = readImageString(variableName, kMaxNameLength);
  if (!name || !vendorGuid || !dataSize) return traced(kGetVariable, arguments, EFI_INVALID_PARAMETER);
  const Variable* variable = activeFirmware().variables().find(*vendorGuid, *name);
  if (!variable) return traced(kGetVariable, arguments, EFI_NOT_FOUND);
  // Saved before the variable's own size replaces it, for the comparison below.
  const UINTN available = *dataSize;
  *dataSize = variable->data.size();
  // Filled in even when the data turns out not to fit, so a size probe learns the attributes too.
  if (attributes) *attributes = variable->attributes;
  const TraceValues results{*dataSize, variable->attributes};
  // With 10 bytes stored and 4 offered, the caller gets EFI_BUFFER_TOO_SMALL, 10 in *DataSize and
  // no data.
  if (available < variable->data.size()) return traced(kGetVariable, arguments, EFI_BUFFER_TOO_SMALL, results);
  // Checked only after the size, so that asking with size 0 and no buffer yields the size of a
  // variable's data, not EFI_INVALID_PARAMETER.
  if (!data) return traced(kGetVariable, arguments, EFI_INVALID_PARAMETER);
  std::memcpy(data, variable->data.data(), variable->data.size());
  return traced(kGetVariable, arguments, EFI_SUCCESS, results);
}

EFI_STATUS EFIAPI getNextVariableName(UINTN* variableNameSize, CHAR16* variableName, EFI_GUID* vendorGuid) {
  const TraceValues arguments{variableNameSize, pointee(variableNameSize), variableName, vendorGuid};
  if (!variableNameSize || !variableName || !vendorGuid) {
    return traced(kGetNextVariableName, arguments, EFI_INVALID_PARAMETER);
  }
  // The name given must end within the size given.
  const auto name = readImageString(variableName, *variableNameSize / sizeof(CHAR16));
  // The limit is in code units, the size in bytes: 7 bytes give 3, the odd one dropped.
  if (!name) return traced(kGetNextVariableName, arguments, EFI_INVALID_PARAMETER);
  // An empty name asks for the first variable; after that the caller passes back the name and GUID
  // it last received.
  const auto next = activeFirmware().variables().next(*vendorGuid, *name);
  // An error means that the pair given names no variable, a null pointer that none follows it; the
  // latter ends the caller's walk with EFI_NOT_FOUND.
  if (!next) return traced(kGetNextVariableName, arguments, next.error());
  if (!*next) return traced(kGetNextVariableName, arguments, EFI_NOT_FOUND);
  // In bytes, with the NUL: "Boot0000" needs (8 + 1) * 2 = 18.
  const UINTN needed = ((*next)->name.size() + 1) * sizeof(CHAR16);
  const UINTN available = *variableNameSize;
  *variableNameSize = needed;
  // The name and GUID are left as given, so the caller can repeat the call with a larger buffer
  // and go on from the same variable.
  if (available < needed) return traced(kGetNextVariableName, arguments, EFI_BUFFER_TOO_SMALL, {needed});
  std::memcpy(variableName, (*next)->name.c_str(), needed);
  *vendorGuid = (*next)->vendor;
  return traced(kGetNextVariableName, arguments, EFI_SUCCESS, {needed, variableName, vendorGuid});
}

EFI_STATUS EFIAPI setVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32 attributes, UINTN dataSize,
                              VOID* data) {
  const TraceValues arguments{variableName, vendorGuid, attributes, dataSize, data};
  const auto name = readImageString(variableName, kMaxNameLength);
  // Null data with size 0 is let through, since the store takes an empty value as a delete; with
  // any other size there would be nothing to read.
  if (!name || !vendorGuid || (dataSize != 0 && !data)) return traced(kSetVariable, arguments, EFI_INVALID_PARAMETER);
  const auto bytes = std::span(static_cast<const std::byte*>(data), dataSize);
  // The store judges name, attributes and space; its status is traced and returned like those
  // found here.
  return traced(kSetVariable, arguments, activeFirmware().variables().set(*vendorGuid, *name, attributes, bytes));
}

EFI_STATUS EFIAPI queryVariableInfo(UINT32 attributes, UINT64* maximumStorage, UINT64* remainingStorage,
                                    UINT64* maximumVariable) {
  const TraceValues arguments{attributes, maximumStorage, remainingStorage, maximumVariable};
  if (!maximumStorage || !remainingStorage || !maximumVariable) {
    return traced(kQueryVariableInfo, arguments, EFI_INVALID_PARAMETER);
  }
  const auto space = activeFirmware().variables().space(attributes);
  // The outputs are written only past this point, so a refused query leaves all three as they
  // were.
  if (!space) return traced(kQueryVariableInfo, arguments, space.error());
  *maximumStorage = space->maximumStorage;
  *remainingStorage = space->remainingStorage;
  *maximumVariable = space->maximumVariable;
  return traced(kQueryVariableInfo, arguments, EFI_SUCCESS,
                {space->maximumStorage, space->remainingStorage, space->maximumVariable});
}

EFI_STATUS EFIAPI getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
  const TraceValues arguments{time, capabilities};
  if (!time) return traced(kGetTime, arguments, EFI_INVALID_PARAMETER);
  *time = activeFirmware().clock().now();
  if (capabilities) *capabilities = RealTimeClock::capabilities();
  return traced(kGetTime, arguments, EFI_SUCCESS, {time});
}

EFI_STATUS EFIAPI setTime(EFI_TIME* time) {
  // The pointer fills both fields, once as an address and once for showTime, which prints NULL for
  // none. A null time never reaches the clock.
  return traced(kSetTime, {time, time}, time ? activeFirmware().clock().set(*time) : EFI_INVALID_PARAMETER);
}

}  // namespace

// Sets these six entries and leaves the rest of the table alone. Images call the guarded wrappers,
// not the functions above directly.
void bindVariableServices(EFI_RUNTIME_SERVICES& table) {
  table.GetVariable = guarded<getVariable>;
  table.GetNextVariableName = guarded<getNextVariableName>;
  table.SetVariable = guarded<setVariable>;
  table.QueryVariableInfo = guarded<queryVariableInfo>;
  table.GetTime = guarded<getTime>;
  table.SetTime = guarded<setTime>;
}

}  // namespace host::fw
