// The driver model: ConnectController and DisconnectController over the
// EFI_DRIVER_BINDING_PROTOCOL instances that loaded drivers installed, and a
// driver's Unload. Each call into a driver runs under the guard as that
// driver's image, as its entry did, so that a driver that faults or hangs
// ends that call alone.
#ifndef HOST_FIRMWARE_DRIVERS_H_
#define HOST_FIRMWARE_DRIVERS_H_

#include <Protocol/DevicePath.h>
#include <Uefi.h>

#include <string>

namespace host::fw {

class Firmware;

struct DriverOutcome {
  EFI_STATUS status;
  std::string note;  // for the trace: what was started or stopped, or why nothing was
};

// The drivers of `driverImages` (a NULL-ended list; all drivers, highest
// Version first, when null) whose Supported accepts the controller are
// Started on it: EFI_SUCCESS when one was, EFI_NOT_FOUND when none was.
DriverOutcome connectDrivers(Firmware& firmware, EFI_HANDLE controller, const EFI_HANDLE* driverImages,
                             EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath);
// Each driver (or `driverImage` alone) that opened a protocol of the
// controller BY_DRIVER is Stopped on it; the first failure's status, else EFI_SUCCESS.
DriverOutcome disconnectDrivers(Firmware& firmware, EFI_HANDLE controller, EFI_HANDLE driverImage);
// The image's Unload function, run under the guard: its status.
EFI_STATUS runUnload(Firmware& firmware, EFI_HANDLE image, EFI_IMAGE_UNLOAD unload);

}  // namespace host::fw

#endif
