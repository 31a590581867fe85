// The emulated firmware: a system table with boot services, runtime
// services and consoles, over a handle database and a pool.
#ifndef HOST_FIRMWARE_FIRMWARE_H_
#define HOST_FIRMWARE_FIRMWARE_H_

#include "Firmware/BlockDevices.h"
#include "Firmware/ConfigurationTables.h"
#include "Firmware/Console.h"
#include "Firmware/DiskDevices.h"
#include "Firmware/Events.h"
#include "Firmware/GivenTables.h"
#include "Firmware/Graphics.h"
#include "Firmware/GraphicsConsole.h"
#include "Firmware/HandleDatabase.h"
#include "Firmware/Images.h"
#include "Firmware/Pages.h"
#include "Firmware/Pool.h"
#include "Firmware/ProtocolNotify.h"
#include "Firmware/RealTimeClock.h"
#include "Firmware/SystemReset.h"
#include "Firmware/Trace.h"
#include "Firmware/UnicodeCollation.h"
#include "Firmware/VariableStore.h"
#include "Firmware/VolumeDevice.h"
#include "Volume/VolumeFiles.h"

#include <Uefi.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::fw {

struct FirmwareOptions {
  ConsoleOptions console;
  GraphicsOptions graphics;
  std::optional<std::size_t> poolLimit;   // outstanding pool bytes; none: no limit
  UINT64 memory = kDefaultMachineMemory;  // the machine's RAM, as far as the address space has room
  bool printTrace = false;                // also print each trace line on stderr as it happens
  bool keepTrace = true;                  // keep the trace entries for reading back
  std::FILE* diagnostics = nullptr;       // where a service the platform does not provide is named
  std::chrono::milliseconds imageTimeout = isolation::kDefaultTimeout;  // for what StartImage runs
  GivenTables tables;                                                   // a real machine's, to describe instead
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
  Events& events() { return events_; }
  ProtocolNotify& protocolNotify() { return protocolNotify_; }
  std::chrono::milliseconds imageTimeout() const { return imageTimeout_; }
  Pages& pages() { return pages_; }
  const Pages& pages() const { return pages_; }
  Images& images() { return images_; }
  ConfigurationTables& configurationTables() { return configurationTables_; }
  Graphics* graphics() { return graphics_.get(); }
  const Graphics* graphics() const { return graphics_.get(); }
  // A line's worker goes on with the screen the line before left: its mode, and the console's text on it.
  void resumeScreen();
  // Counts up from 0 on each GetNextMonotonicCount call; GetNextHighMonotonicCount
  // moves the high 32 bits on, as a reset does, and the low ones start again.
  UINT64 nextMonotonicCount() { return monotonicCount_++; }
  UINT32 nextHighMonotonicCount() {
    const UINT32 high = static_cast<UINT32>(monotonicCount_ >> 32) + 1;
    monotonicCount_ = UINT64{high} << 32;
    return high;
  }

  // The first call of each service the platform does not provide names it on
  // the diagnostics stream; the names in the order they were first called.
  void noteUnprovided(std::string_view service, std::string_view image);
  // One line on the diagnostics stream, after "uefi-host: ".
  void diagnose(std::string_view line);
  std::span<const std::string> unprovided() const { return unprovided_; }

  // Once set, the platform runs no more image code.
  void requestReset(SystemReset reset) { reset_ = std::move(reset); }
  const std::optional<SystemReset>& reset() const { return reset_; }

  // ExitBootServices succeeded for `image`: the system table loses its boot
  // services and consoles, as UEFI has it, and every slot of theirs ends the
  // run (BootServicesGone.h); the variables are the runtime's. Once set, the
  // platform runs no more command lines either.
  void exitBootServices(std::string image);
  // The image that exited boot services, if one did.
  const std::optional<std::string>& bootServicesExitedBy() const { return exitedBy_; }
  // True the first time it is asked: SetVirtualAddressMap moves the runtime services once.
  bool firstVirtualAddressMap() { return !std::exchange(virtualMapSet_, true); }

  // Puts the volume on a handle of its own, after the consoles'.
  VolumeDevice& mountVolume(volume::VolumeFiles files);
  VolumeDevice* volume() { return volume_.get(); }  // null until mounted
  BlockDevices& blockDevices() { return blockDevices_; }
  // A disk image open on `fd`, after the volume's disk (DiskDevices.h).
  std::expected<void, std::string> attachDisk(int fd, bool readOnly, std::vector<std::string>& notes) {
    return disks_.attach(handles_, blockDevices_, fd, readOnly, notes);
  }
  VariableStore& variables() { return variables_; }
  const VariableStore& variables() const { return variables_; }
  RealTimeClock& clock() { return clock_; }

 private:
  Trace trace_;
  std::FILE* diagnostics_;
  std::chrono::milliseconds imageTimeout_;
  std::vector<std::string> unprovided_;
  Pages pages_;  // before the pool, whose memory it holds
  Pool pool_;
  HandleDatabase handles_;
  Consoles consoles_;
  std::unique_ptr<Graphics> graphics_;                // its framebuffer in the machine's memory
  std::unique_ptr<GraphicsConsole> graphicsConsole_;  // ConOut on the screen, when the machine shows one
  UnicodeCollation collation_;
  BlockDevices blockDevices_;
  std::unique_ptr<VolumeDevice> volume_;
  DiskDevices disks_;
  VariableStore variables_;
  RealTimeClock clock_;
  Events events_{trace_, [this] { return consoles_.keyWaiting(); }, [this] { return consoles_.keysMayCome(); }};
  ProtocolNotify protocolNotify_;
  Images images_{pool_, events_, handles_};
  UINT64 monotonicCount_ = 0;
  std::optional<SystemReset> reset_;
  std::optional<std::string> exitedBy_;
  bool virtualMapSet_ = false;
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};
  EFI_SYSTEM_TABLE systemTable_{};
  CHAR16 vendor_[9] = u"UefiHost";
  // After the system table, which it keeps up to date.
  ConfigurationTables configurationTables_{
      [this](EFI_CONFIGURATION_TABLE* tables, UINTN count) { publishTables(tables, count); }};

  void publishTables(EFI_CONFIGURATION_TABLE* tables, UINTN count);
};

}  // namespace host::fw

#endif
