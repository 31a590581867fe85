// The variable services of the runtime table over the firmware's store, each
// traced with its arguments.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/Services.h"
#include "Support/Describe.h"

#include <cstring>

namespace host::fw {
namespace {

// Far past any variable the store can hold.
constexpr std::size_t kMaxNameLength = 32 * 1024;

EFI_STATUS traced(const char* service, std::string arguments, EFI_STATUS status, std::string detail = {}) {
  activeFirmware().trace().record(concat({"RuntimeServices.", service}), std::move(arguments), status,
                                  std::move(detail));
  return status;
}

std::string sizeText(const char* name, const UINTN* size) {
  return concat({name, "=", pointer(size)}) + (size ? " (*" + std::string(name) + "=" + std::to_string(*size) + ")" : "");
}

EFI_STATUS EFIAPI getVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32* attributes, UINTN* dataSize,
                              VOID* data) {
  const auto name = readImageString(variableName, kMaxNameLength);
  const std::string arguments = "VariableName=" + imageStringText(variableName, name) + ", VendorGuid=" +
                                guidText(vendorGuid) + ", Attributes=" + pointer(attributes) + ", " +
                                sizeText("DataSize", dataSize) + ", Data=" + pointer(data);
  if (!name || !vendorGuid || !dataSize) return traced("GetVariable", arguments, EFI_INVALID_PARAMETER);
  const Variable* variable = activeFirmware().variables().find(*vendorGuid, *name);
  if (!variable) return traced("GetVariable", arguments, EFI_NOT_FOUND);
  const UINTN available = *dataSize;
  *dataSize = variable->data.size();
  if (attributes) *attributes = variable->attributes;
  const std::string detail = "*DataSize=" + std::to_string(*dataSize) + ", attributes " + hex(variable->attributes);
  if (available < variable->data.size()) return traced("GetVariable", arguments, EFI_BUFFER_TOO_SMALL, detail);
  if (!data) return traced("GetVariable", arguments, EFI_INVALID_PARAMETER);
  std::memcpy(data, variable->data.data(), variable->data.size());
  return traced("GetVariable", arguments, EFI_SUCCESS, detail);
}

EFI_STATUS EFIAPI getNextVariableName(UINTN* variableNameSize, CHAR16* variableName, EFI_GUID* vendorGuid) {
  const std::string arguments = sizeText("VariableNameSize", variableNameSize) +
                                ", VariableName=" + pointer(variableName) + ", VendorGuid=" + guidText(vendorGuid);
  if (!variableNameSize || !variableName || !vendorGuid) {
    return traced("GetNextVariableName", arguments, EFI_INVALID_PARAMETER);
  }
  // The name given must end within the size given.
  const auto name = readImageString(variableName, *variableNameSize / sizeof(CHAR16));
  if (!name) {
    return traced("GetNextVariableName", arguments, EFI_INVALID_PARAMETER);
  }
  const auto next = activeFirmware().variables().next(*vendorGuid, *name);
  if (!next) return traced("GetNextVariableName", arguments, next.error());
  if (!*next) return traced("GetNextVariableName", arguments, EFI_NOT_FOUND);
  const UINTN needed = ((*next)->name.size() + 1) * sizeof(CHAR16);
  const UINTN available = *variableNameSize;
  *variableNameSize = needed;
  if (available < needed) {
    return traced("GetNextVariableName", arguments, EFI_BUFFER_TOO_SMALL, "*VariableNameSize=" + std::to_string(needed));
  }
  std::memcpy(variableName, (*next)->name.c_str(), needed);
  *vendorGuid = (*next)->vendor;
  return traced("GetNextVariableName", arguments, EFI_SUCCESS,
                "*VariableName=" + stringLiteral((*next)->name) + ", *VendorGuid=" + guidText((*next)->vendor));
}

EFI_STATUS EFIAPI setVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32 attributes, UINTN dataSize,
                              VOID* data) {
  const auto name = readImageString(variableName, kMaxNameLength);
  const std::string arguments = "VariableName=" + imageStringText(variableName, name) + ", VendorGuid=" +
                                guidText(vendorGuid) + ", Attributes=" + hex(attributes) +
                                ", DataSize=" + std::to_string(dataSize) + ", Data=" + pointer(data);
  if (!name || !vendorGuid || (dataSize != 0 && !data)) return traced("SetVariable", arguments, EFI_INVALID_PARAMETER);
  const auto bytes = std::span(static_cast<const std::byte*>(data), dataSize);
  return traced("SetVariable", arguments, activeFirmware().variables().set(*vendorGuid, *name, attributes, bytes));
}

EFI_STATUS EFIAPI queryVariableInfo(UINT32 attributes, UINT64* maximumStorage, UINT64* remainingStorage,
                                    UINT64* maximumVariable) {
  const std::string arguments = "Attributes=" + hex(attributes) + ", MaximumVariableStorageSize=" +
                                pointer(maximumStorage) + ", RemainingVariableStorageSize=" +
                                pointer(remainingStorage) + ", MaximumVariableSize=" + pointer(maximumVariable);
  if (!maximumStorage || !remainingStorage || !maximumVariable) {
    return traced("QueryVariableInfo", arguments, EFI_INVALID_PARAMETER);
  }
  const auto space = activeFirmware().variables().space(attributes);
  if (!space) return traced("QueryVariableInfo", arguments, space.error());
  *maximumStorage = space->maximumStorage;
  *remainingStorage = space->remainingStorage;
  *maximumVariable = space->maximumVariable;
  return traced("QueryVariableInfo", arguments, EFI_SUCCESS,
                "*RemainingVariableStorageSize=" + std::to_string(space->remainingStorage));
}

std::string timeText(const EFI_TIME& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%09u zone %d daylight %u", time.Year, time.Month,
                time.Day, time.Hour, time.Minute, time.Second, time.Nanosecond, time.TimeZone, time.Daylight);
  return text;
}

EFI_STATUS EFIAPI getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
  const std::string arguments = "Time=" + pointer(time) + ", Capabilities=" + pointer(capabilities);
  if (!time) return traced("GetTime", arguments, EFI_INVALID_PARAMETER);
  *time = activeFirmware().clock().now();
  if (capabilities) *capabilities = RealTimeClock::capabilities();
  return traced("GetTime", arguments, EFI_SUCCESS, "*Time=" + timeText(*time));
}

EFI_STATUS EFIAPI setTime(EFI_TIME* time) {
  if (!time) return traced("SetTime", "Time=NULL", EFI_INVALID_PARAMETER);
  return traced("SetTime", "Time=" + pointer(time) + " (" + timeText(*time) + ")", activeFirmware().clock().set(*time));
}

}  // namespace

void bindVariableServices(EFI_RUNTIME_SERVICES& table) {
  table.GetVariable = getVariable;
  table.GetNextVariableName = getNextVariableName;
  table.SetVariable = setVariable;
  table.QueryVariableInfo = queryVariableInfo;
  table.GetTime = getTime;
  table.SetTime = setTime;
}

}  // namespace host::fw
