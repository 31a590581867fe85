// The emulated firmware: a system table with boot services, runtime
// services and consoles, over a handle database and a pool.
#ifndef HOST_FIRMWARE_FIRMWARE_H_
#define HOST_FIRMWARE_FIRMWARE_H_

#include "Firmware/Console.h"
#include "Firmware/HandleDatabase.h"
#include "Firmware/Pool.h"
#include "Firmware/RealTimeClock.h"
#include "Firmware/Trace.h"
#include "Firmware/VariableStore.h"
#include "Firmware/VolumeDevice.h"
#include "Volume/VolumeFiles.h"

#include <Uefi.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace host::fw {

struct FirmwareOptions {
  ConsoleOptions console;
  std::optional<std::size_t> poolLimit;  // outstanding pool bytes; none: no limit
  bool printTrace = false;               // also print each trace line on stderr as it happens
  bool keepTrace = true;                 // keep the trace entries for reading back
};

class Firmware {
 public:
  explicit Firmware(const FirmwareOptions& options);
  // Image code holds pointers into this object.
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  EFI_SYSTEM_TABLE* systemTable() { return &systemTable_; }
  HandleDatabase& handles() { return handles_; }
  const HandleDatabase& handles() const { return handles_; }
  Pool& pool() { return pool_; }
  const Pool& pool() const { return pool_; }
  Consoles& consoles() { return consoles_; }
  const Consoles& consoles() const { return consoles_; }
  Trace& trace() { return trace_; }
  const Trace& trace() const { return trace_; }

  // Puts the volume on a handle of its own, after the consoles'.
  VolumeDevice& mountVolume(volume::VolumeFiles files);
  VolumeDevice* volume() { return volume_.get(); }  // null until mounted
  VariableStore& variables() { return variables_; }
  const VariableStore& variables() const { return variables_; }
  RealTimeClock& clock() { return clock_; }

 private:
  Trace trace_;
  Pool pool_;
  HandleDatabase handles_;
  Consoles consoles_;
  std::unique_ptr<VolumeDevice> volume_;
  VariableStore variables_;
  RealTimeClock clock_;
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};
  EFI_SYSTEM_TABLE systemTable_{};
  CHAR16 vendor_[9] = u"UefiHost";
};

}  // namespace host::fw

#endif
