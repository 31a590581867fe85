/*
 * Connects drivers to controllers, disconnects them and unloads them, by entering their code
 * through one guarded path. Each operation packs its arguments in a DriverCall, and runGuarded()
 * has the image runner enter callDriver(), which unpacks them and calls the member. Faults and
 * misuse come back as EFI_ABORTED, so the connect and disconnect loops need only look at a status.
 * Those loops also build the note that names the drivers concerned.
 */
#include "Firmware/Drivers.h"

#include "Firmware/Firmware.h"
#include "Support/Describe.h"

#include <Protocol/DriverBinding.h>

#include <algorithm>
#include <set>
#include <vector>

namespace host::fw {
namespace {

// One call into a driver, handed to the trampoline through the entry's system-table argument.
struct DriverCall {
  enum class Member { Supported, Start, Stop, Unload } member;
  EFI_DRIVER_BINDING_PROTOCOL* binding;
  EFI_HANDLE controller;
  EFI_DEVICE_PATH_PROTOCOL* remaining;
  EFI_HANDLE image;
  EFI_IMAGE_UNLOAD unload;
};

// Host code on the driver's stack, under its guard, calling the member.
EFI_STATUS EFIAPI callDriver(EFI_HANDLE, EFI_SYSTEM_TABLE* context) {
  // The context is no system table but the DriverCall in runGuarded()'s frame, which outlives the
  // call since runGuarded() waits for it to return.
  const auto& call = *reinterpret_cast<const DriverCall*>(context);
  switch (call.member) {
    case DriverCall::Member::Supported: return call.binding->Supported(call.binding, call.controller, call.remaining);
    case DriverCall::Member::Start: return call.binding->Start(call.binding, call.controller, call.remaining);
    // Zero children asks the driver to stop managing the controller itself, not a list of child
    // handles.
    case DriverCall::Member::Stop: return call.binding->Stop(call.binding, call.controller, 0, nullptr);
    case DriverCall::Member::Unload: return call.unload(call.image);
  }
  return EFI_INVALID_PARAMETER;
}

// Runs the call as the image whose code it enters; a driver that faults, runs
// out of time or misuses the pool makes it EFI_ABORTED, as StartImage has it.
EFI_STATUS runGuarded(Firmware& firmware, EFI_HANDLE image, DriverCall call) {
  // An image running now, which connects with its own binding, is under its guard already.
  if (firmware.images().isStarted(image)) return callDriver(image, reinterpret_cast<EFI_SYSTEM_TABLE*>(&call));
  auto code = firmware.images().codeOf(image);
  if (!code) return EFI_INVALID_PARAMETER;  // no image's code is there to run
  auto stack = isolation::ImageStack::create();
  if (!stack) return EFI_OUT_OF_RESOURCES;
  const auto end = firmware.images().run(image, callDriver, reinterpret_cast<EFI_SYSTEM_TABLE*>(&call), *code, *stack,
                                         firmware.imageTimeout());
  // Comes before the outcome is looked at, so that all the returns below have passed it.
  firmware.images().discard(end.exitData);
  if (!end.outcome) {
    firmware.diagnose(std::string(code->name) + (end.outcome.error().signal ? " stopped: " : " ") +
                      end.outcome.error().describe());
    return EFI_ABORTED;
  }
  // Misuse overrides the status the driver returned, even EFI_SUCCESS.
  if (end.misuse) {
    firmware.diagnose(std::string(code->name) + " " + *end.misuse);
    return EFI_ABORTED;
  }
  return *end.outcome;
}

// The bindings a loaded image's code stands behind, highest Version first.
std::vector<EFI_DRIVER_BINDING_PROTOCOL*> bindings(Firmware& firmware, const EFI_HANDLE* driverImages) {
  std::vector<EFI_HANDLE> handles;
  if (driverImages) {
    // Reads at most 64 entries, so a list that lacks its NULL end is not followed without limit.
    for (const EFI_HANDLE* at = driverImages; *at && handles.size() < 64; ++at) handles.push_back(*at);
  } else {
    handles = firmware.handles().handlesWith(&gEfiDriverBindingProtocolGuid);
  }
  std::vector<EFI_DRIVER_BINDING_PROTOCOL*> found;
  for (const EFI_HANDLE handle : handles) {
    auto* binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(
        firmware.handles().interfaceOf(handle, gEfiDriverBindingProtocolGuid));
    // Leaves out bindings whose image has no code to run, which runGuarded() could only refuse.
    if (binding && firmware.images().codeOf(binding->ImageHandle)) found.push_back(binding);
  }
  // Stable, so equal versions keep the order they were found in: 0x10, 0x20, 0x10 becomes 0x20,
  // then the two 0x10 in their former order.
  std::ranges::stable_sort(found, std::greater{}, &EFI_DRIVER_BINDING_PROTOCOL::Version);
  return found;
}

}  // namespace

DriverOutcome connectDrivers(Firmware& firmware, EFI_HANDLE controller, const EFI_HANDLE* driverImages,
                             EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath) {
  const auto found = bindings(firmware, driverImages);
  if (found.empty()) return {EFI_NOT_FOUND, "no drivers"};
  std::string started;
  for (EFI_DRIVER_BINDING_PROTOCOL* binding : found) {
    const EFI_HANDLE image = binding->ImageHandle;
    const DriverCall supported{DriverCall::Member::Supported, binding, controller, remainingDevicePath, image, {}};
    // Anything but plain EFI_SUCCESS, a warning included, passes this driver over. The loop does
    // not end at the first driver started, so several can come to manage one controller.
    if (runGuarded(firmware, image, supported) != EFI_SUCCESS) continue;
    // Copied so that Start sees the same controller and remaining path that Supported accepted.
    DriverCall start = supported;
    start.member = DriverCall::Member::Start;
    if (runGuarded(firmware, image, start) != EFI_SUCCESS) continue;
    const std::string* name = firmware.images().loadedName(image);
    started += (started.empty() ? "started " : ", ") + (name ? *name : pointer(image));
  }
  if (started.empty()) return {EFI_NOT_FOUND, "no driver supports it"};
  return {EFI_SUCCESS, started};
}

DriverOutcome disconnectDrivers(Firmware& firmware, EFI_HANDLE controller, EFI_HANDLE driverImage) {
  // Agents are gathered before any Stop runs, because a driver closes its protocols in Stop and so
  // changes the open records being walked. The set also stops a driver once however many protocols
  // it opened: two BY_DRIVER records of one agent make one call.
  std::set<EFI_HANDLE> agents;
  for (const EFI_GUID* protocol : firmware.handles().protocolsOn(controller)) {
    for (const OpenRecord& open : firmware.handles().opensOf(controller, *protocol)) {
      if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && (!driverImage || open.agent == driverImage)) {
        agents.insert(open.agent);
      }
    }
  }
  std::string stopped;
  for (const EFI_HANDLE agent : agents) {
    auto* binding =
        static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(firmware.handles().interfaceOf(agent, gEfiDriverBindingProtocolGuid));
    // An agent with no binding on its handle has no Stop to call and is passed over.
    if (!binding) continue;
    const DriverCall stop{DriverCall::Member::Stop, binding, controller, nullptr, binding->ImageHandle, {}};
    // Only error statuses count here, so a warning is taken as stopped. On an error the remaining
    // agents are not tried, and those already stopped stay so.
    if (const EFI_STATUS status = runGuarded(firmware, binding->ImageHandle, stop); EFI_ERROR(status)) {
      return {status, "a driver would not stop"};
    }
    const std::string* name = firmware.images().loadedName(binding->ImageHandle);
    stopped += (stopped.empty() ? "stopped " : ", ") + (name ? *name : pointer(agent));
  }
  return {EFI_SUCCESS, stopped.empty() ? "no drivers manage it" : stopped};
}

EFI_STATUS runUnload(Firmware& firmware, EFI_HANDLE image, EFI_IMAGE_UNLOAD unload) {
  // The binding and controller may be null, as callDriver() reads just the image and the function
  // for Unload.
  return runGuarded(firmware, image, DriverCall{DriverCall::Member::Unload, nullptr, nullptr, nullptr, image, unload});
}

}  // namespace host::fw
