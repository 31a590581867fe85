// Protocol handler services beyond installing one interface: reinstalling,
// installing and uninstalling several at once (all or none), finding the
// device nearest a device path, and connecting controllers to the drivers
// loaded images installed (Firmware/Drivers.cpp).
#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/DevicePath.h"
#include "Firmware/Drivers.h"
#include "Firmware/EfiVarArgs.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

#include <Protocol/DevicePath.h>

#include <vector>

namespace host::fw {
namespace {

// A list of pairs longer than this has lost its terminating NULL.
constexpr std::size_t kMaxInterfacePairs = 64;

// One pair as the caller passed it. The protocol is not null, since a null one ends the list
// before a pair is made.
struct InterfacePair {
  EFI_GUID* protocol;
  VOID* interface;
};

// The (protocol, interface) pairs up to the NULL protocol; none when there is no NULL in reach.
std::optional<std::vector<InterfacePair>> readPairs(EfiVaList& arguments) {
  std::vector<InterfacePair> pairs;
  for (;;) {
    auto* protocol = va_arg(arguments, EFI_GUID*);
    if (!protocol) return pairs;
    // The limit is tested after the next protocol is read, so 64 pairs and then NULL are accepted,
    // while a 65th protocol that is not null gives up before its interface is read.
    if (pairs.size() == kMaxInterfacePairs) return std::nullopt;
    pairs.push_back({protocol, va_arg(arguments, VOID*)});
  }
}

// Text for the trace, made before the list is judged, so that a rejected list is shown too. Two
// pairs read as "guid=pointer, guid=pointer, NULL", and an empty list as just "NULL".
std::string pairsText(const std::optional<std::vector<InterfacePair>>& pairs) {
  if (!pairs) return "<no NULL after " + std::to_string(kMaxInterfacePairs) + " pairs>";
  std::string text;
  for (const auto& pair : *pairs) text += concat({guidText(pair.protocol), "=", pointer(pair.interface), ", "});
  return text + "NULL";
}

// Nodes match by content, not by address, so a copy of a path elsewhere in memory still counts as
// the same path. Data of different lengths is unequal.
bool sameNodes(const DevicePathNode& a, const DevicePathNode& b) {
  return a.type == b.type && a.subType == b.subType && std::ranges::equal(a.data, b.data);
}

// Length of these nodes as they lie packed in memory: a 4-byte header and the data for each. Nodes
// with 8 and 2 data bytes take 12 + 6 = 18 bytes.
std::size_t bytesOf(std::span<const DevicePathNode> nodes) {
  std::size_t bytes = 0;
  for (const auto& node : nodes) bytes += sizeof(EFI_DEVICE_PATH_PROTOCOL) + node.data.size();
  return bytes;
}

// A device path that some handle already carries.
bool isInstalledPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const auto wanted = readDevicePath(path);
  // A path that cannot be read matches nothing, so installPairs leaves the verdict on it to
  // install.
  if (!wanted) return false;
  auto& handles = activeFirmware().handles();
  for (EFI_HANDLE handle : handles.handlesWith(&gEfiDevicePathProtocolGuid)) {
    const auto nodes = readDevicePath(
        static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(handles.interfaceOf(handle, gEfiDevicePathProtocolGuid)));
    if (nodes && std::ranges::equal(*nodes, *wanted, sameNodes)) return true;
  }
  return false;
}

// Installs the pairs in order through one handle pointer, so a handle made for the first pair also
// receives the rest. If the pair at index 2 fails, those at 1 and 0 are uninstalled, newest first,
// and the failing status is returned. An empty list succeeds and leaves *handle alone.
EFI_STATUS installPairs(EFI_HANDLE* handle, const std::vector<InterfacePair>& pairs) {
  auto& handles = activeFirmware().handles();
  // Kept for the failure path: install is given the pointer and may set *handle, which must not
  // stay changed when the call fails.
  const EFI_HANDLE given = *handle;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EFI_STATUS status = EFI_SUCCESS;
    // Tested before install, because the same path on a different handle is refused as well. The
    // loop's shared failure branch then undoes the earlier pairs.
    if (sameGuid(*pairs[i].protocol, gEfiDevicePathProtocolGuid) &&
        isInstalledPath(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(pairs[i].interface))) {
      status = EFI_ALREADY_STARTED;
    } else {
      status = handles.install(handle, pairs[i].protocol, pairs[i].interface);
    }
    if (status != EFI_SUCCESS) {
      // All or none: what this call installed goes again.
      for (std::size_t done = i; done-- > 0;) handles.uninstall(*handle, pairs[done].protocol, pairs[done].interface);
      *handle = given;
      return status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS uninstallPairs(EFI_HANDLE handle, const std::vector<InterfacePair>& pairs) {
  auto& handles = activeFirmware().handles();
  // Checked first, so that none is removed unless all can be.
  for (const auto& pair : pairs) {
    // Any failed check comes back as EFI_INVALID_PARAMETER, whatever status the check itself gave.
    if (handles.checkUninstall(handle, pair.protocol, pair.interface) != EFI_SUCCESS) return EFI_INVALID_PARAMETER;
  }
  for (const auto& pair : pairs) handles.uninstall(handle, pair.protocol, pair.interface);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI reinstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* oldInterface,
                                             VOID* newInterface) {
  const BootCall<"ReinstallProtocolInterface"> call(handle, protocol, oldInterface, newInterface);
  return call.returns(activeFirmware().handles().reinstall(handle, protocol, oldInterface, newInterface));
}

EFI_STATUS EFIAPI installMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
  EfiVaList arguments;
  EFI_VA_START(arguments, handle);
  const auto pairs = readPairs(arguments);
  EFI_VA_END(arguments);
  const std::string listed = pairsText(pairs);
  const BootCall<"InstallMultipleProtocolInterfaces"> call(handle, pointee(handle), note(listed));
  // Nothing has been installed at this point, so a null handle pointer or an unterminated list
  // needs no undoing.
  if (!handle || !pairs) return call.returns(EFI_INVALID_PARAMETER);
  const EFI_STATUS status = installPairs(handle, *pairs);
  return status == EFI_SUCCESS ? call.returns(status, *handle) : call.returns(status);
}

EFI_STATUS EFIAPI uninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  EfiVaList arguments;
  EFI_VA_START(arguments, handle);
  const auto pairs = readPairs(arguments);
  EFI_VA_END(arguments);
  const std::string listed = pairsText(pairs);
  const BootCall<"UninstallMultipleProtocolInterfaces"> call(handle, note(listed));
  if (!pairs) return call.returns(EFI_INVALID_PARAMETER);
  return call.returns(uninstallPairs(handle, *pairs));
}

// Finds the handle whose device path covers most of the given one, and moves *devicePath on to the
// part left over. With a path of three nodes and candidates matching one and two of them, the
// second wins and *devicePath ends up at the third node. Both outputs are written on success
// alone; the errors leave them as they were.
EFI_STATUS EFIAPI locateDevicePath(EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath, EFI_HANDLE* device) {
  const BootCall<"LocateDevicePath"> call(protocol, devicePath, pointee(devicePath), device);
  if (!protocol || !devicePath || !*devicePath || !device) return call.returns(EFI_INVALID_PARAMETER);
  const auto wanted = readDevicePath(*devicePath);
  if (!wanted) return call.returns(EFI_INVALID_PARAMETER, TraceValue{}, TraceValue{}, note(wanted.error()));
  // The handle with the protocol whose device path is the longest start of the one given.
  auto& handles = activeFirmware().handles();
  EFI_HANDLE best = nullptr;
  std::size_t bestNodes = 0;
  for (EFI_HANDLE handle : handles.handlesWith(protocol)) {
    const auto* path =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(handles.interfaceOf(handle, gEfiDevicePathProtocolGuid));
    if (!path) continue;
    const auto nodes = readDevicePath(path);
    // The size test must come first, as first() below may not ask for more nodes than there are.
    // Testing best as well as bestNodes lets a path of no nodes be the first match, since its size
    // never exceeds the initial 0. On a tie the handle met earlier stays.
    if (!nodes || nodes->size() > wanted->size() || (best && nodes->size() <= bestNodes)) continue;
    if (!std::ranges::equal(*nodes, std::span(*wanted).first(nodes->size()), sameNodes)) continue;
    best = handle;
    bestNodes = nodes->size();
  }
  if (!best) return call.returns(EFI_NOT_FOUND);
  *device = best;
  *devicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<std::byte*>(*devicePath) +
                                                            bytesOf(std::span(*wanted).first(bestNodes)));
  return call.returns(EFI_SUCCESS, best, *devicePath, TraceValue{});
}

EFI_STATUS EFIAPI connectController(EFI_HANDLE controller, EFI_HANDLE* driverImage,
                                    EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, BOOLEAN recursive) {
  using ConnectCall = BootCall<"ConnectController">;
  // Supplies the trace arguments for both ways out: a rejected controller is recorded in one step
  // by returns(), an accepted one by the begin() and end() pair around the drivers.
  const ConnectCall call(controller, driverImage, remainingDevicePath, recursive);
  if (!activeFirmware().handles().contains(controller)) return call.returns(EFI_INVALID_PARAMETER);
  // Each Supported and Start runs driver code, so the call is open while they run.
  const auto open = activeFirmware().trace().begin(ConnectCall::service(), call.arguments());
  const DriverOutcome outcome = connectDrivers(activeFirmware(), controller, driverImage, remainingDevicePath);
  activeFirmware().trace().end(open, outcome.status, {note(outcome.note)});
  // Comes after end(), so that the trace entry already has its status and note if the calling
  // image is ended here.
  activeFirmware().images().endCallerIfEndingAll();
  return outcome.status;
}

EFI_STATUS EFIAPI disconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  using DisconnectCall = BootCall<"DisconnectController">;
  const DisconnectCall call(controller, driverImage, child);
  auto& handles = activeFirmware().handles();
  // A null driverImage or child is allowed and passes unchecked; one that is given must be a
  // handle in the database.
  const bool valid = handles.contains(controller) && (!driverImage || handles.contains(driverImage)) &&
                     (!child || handles.contains(child));
  if (!valid) return call.returns(EFI_INVALID_PARAMETER);
  const auto open = activeFirmware().trace().begin(DisconnectCall::service(), call.arguments());
  const DriverOutcome outcome = disconnectDrivers(activeFirmware(), controller, driverImage);
  activeFirmware().trace().end(open, outcome.status, {note(outcome.note)});
  activeFirmware().images().endCallerIfEndingAll();
  return outcome.status;
}

}  // namespace host::fw
