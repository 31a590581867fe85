// The variable services of the runtime table over the firmware's store
// (VariableStore.h).
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/RuntimeServices.h"
#include "Isolation/Containment.h"
#include "Support/Describe.h"
#include "Support/Utf.h"

#include <cstdio>
#include <cstring>

namespace host::fw {
namespace {

// Not a check of its own: setVariable uses it to tell which of the store's refusals to explain in
// a diagnostic.
constexpr UINT32 kAuthenticated = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                  EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                  EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;

// Far past any variable the store can hold.
constexpr std::size_t kMaxNameLength = 32 * 1024;

}  // namespace

EFI_STATUS EFIAPI getVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32* attributes, UINTN* dataSize,
                              VOID* data) {
  // pointee(dataSize) keeps the size the caller gave, since the service overwrites it further
  // down.
  const RuntimeCall<"GetVariable"> call(variableName, vendorGuid, attributes, dataSize, pointee(dataSize), data);
  const auto name = readImageString(variableName, kMaxNameLength);
  if (!name || !vendorGuid || !dataSize) return call.returns(EFI_INVALID_PARAMETER);
  const Variable* variable = activeFirmware().variables().find(*vendorGuid, *name);
  if (!variable) return call.returns(EFI_NOT_FOUND);
  // Kept before the needed size overwrites it. Size and attributes are set even if the buffer is
  // too small, so a caller with 2 bytes for a 4-byte variable gets EFI_BUFFER_TOO_SMALL and learns
  // that it needs 4.
  const UINTN available = *dataSize;
  *dataSize = variable->data.size();
  if (attributes) *attributes = variable->attributes;
  if (available < variable->data.size()) {
    return call.returns(EFI_BUFFER_TOO_SMALL, *dataSize, variable->attributes);
  }
  // Reached with room enough but no buffer; a caller asking for the size with 0 bytes and a null
  // pointer has been answered above.
  if (!data) return call.returns(EFI_INVALID_PARAMETER);
  std::memcpy(data, variable->data.data(), variable->data.size());
  return call.returns(EFI_SUCCESS, *dataSize, variable->attributes);
}

EFI_STATUS EFIAPI getNextVariableName(UINTN* variableNameSize, CHAR16* variableName, EFI_GUID* vendorGuid) {
  const RuntimeCall<"GetNextVariableName"> call(variableNameSize, pointee(variableNameSize), variableName, vendorGuid);
  if (!variableNameSize || !variableName || !vendorGuid) return call.returns(EFI_INVALID_PARAMETER);
  // The name given must end within the size given.
  const auto name = readImageString(variableName, *variableNameSize / sizeof(CHAR16));
  if (!name) return call.returns(EFI_INVALID_PARAMETER);
  // An empty name starts the walk, yet the GUID is read even then, so it must be there. The result
  // has two layers: an error for a name that is not in the store, or a null pointer after the last
  // variable.
  const auto next = activeFirmware().variables().next(*vendorGuid, *name);
  if (!next) return call.returns(next.error());
  if (!*next) return call.returns(EFI_NOT_FOUND);
  // In bytes and with the NUL: 10 for "Lang".
  const UINTN needed = ((*next)->name.size() + 1) * sizeof(CHAR16);
  const UINTN available = *variableNameSize;
  *variableNameSize = needed;
  // A trace takes all of a row's results or none, so the name and the GUID, not written here, go
  // in as empty values.
  if (available < needed) return call.returns(EFI_BUFFER_TOO_SMALL, needed, TraceValue{}, TraceValue{});
  std::memcpy(variableName, (*next)->name.c_str(), needed);
  *vendorGuid = (*next)->vendor;
  return call.returns(EFI_SUCCESS, needed, variableName, vendorGuid);
}

EFI_STATUS EFIAPI setVariable(CHAR16* variableName, EFI_GUID* vendorGuid, UINT32 attributes, UINTN dataSize,
                              VOID* data) {
  const RuntimeCall<"SetVariable"> call(variableName, vendorGuid, attributes, dataSize, data);
  const auto name = readImageString(variableName, kMaxNameLength);
  // Null data is accepted with a size of 0, which is how a caller deletes.
  if (!name || !vendorGuid || (dataSize != 0 && !data)) return call.returns(EFI_INVALID_PARAMETER);
  const auto bytes = std::span(static_cast<const std::byte*>(data), dataSize);
  Firmware& firmware = activeFirmware();
  const EFI_STATUS status = firmware.variables().set(*vendorGuid, *name, attributes, bytes);
  // The store also returns EFI_UNSUPPORTED for hardware error records, so the attributes are
  // tested to keep the message to authenticated writes.
  if (status == EFI_UNSUPPORTED && (attributes & kAuthenticated) != 0) {
    firmware.diagnose(concat({isolation::runningImageName(), " wrote the variable ", toUtf8(*name),
                              " with authenticated access, which this platform cannot verify: EFI_UNSUPPORTED"}));
  }
  return call.returns(status);
}

EFI_STATUS EFIAPI queryVariableInfo(UINT32 attributes, UINT64* maximumStorage, UINT64* remainingStorage,
                                    UINT64* maximumVariable) {
  const RuntimeCall<"QueryVariableInfo"> call(attributes, maximumStorage, remainingStorage, maximumVariable);
  if (!maximumStorage || !remainingStorage || !maximumVariable) return call.returns(EFI_INVALID_PARAMETER);
  const auto space = activeFirmware().variables().space(attributes);
  // Checked before the outputs are written, so on an error all three stay as they were.
  if (!space) return call.returns(space.error());
  *maximumStorage = space->maximumStorage;
  *remainingStorage = space->remainingStorage;
  *maximumVariable = space->maximumVariable;
  return call.returns(EFI_SUCCESS, space->maximumStorage, space->remainingStorage, space->maximumVariable);
}

}  // namespace host::fw
