/*
 * Builds the emulated firmware's tables and handles, and later takes them from boot time to
 * runtime. The constructor binds the service tables, puts the console and screen protocols on
 * handles and fills the system table from those same objects. An installed protocol goes from
 * handles_ through protocolNotify_ to events_, which signals whoever waits for it. Each change to
 * the system table, in publishTables or exitBootServices, ends with seal, so that its checksum
 * matches.
 */
#include "Firmware/Firmware.h"

#include "Support/EfiTime.h"

#include "Firmware/BootServicesGone.h"
#include "Firmware/GraphicsServices.h"
#include "Firmware/Services.h"
#include "Support/Crc32.h"
#include "Support/Describe.h"

#include <Protocol/GraphicsOutput.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

#include <algorithm>
#include <span>

namespace host::fw {
namespace {

constexpr UINT32 kFirmwareRevision = 0x00010000;

// The header goes in with CRC32 at 0 because the sum covers the whole table, that field included.
// A later write to the table makes the sum stale.
template <class Table>
void seal(Table& table, UINT64 signature) {
  table.Hdr = EFI_TABLE_HEADER{signature, EFI_SYSTEM_TABLE_REVISION, sizeof(Table), 0, 0};
  table.Hdr.CRC32 = crc32(std::as_bytes(std::span(&table, 1)));
}

}  // namespace

Firmware::Firmware(const FirmwareOptions& options)
    : trace_(options.printTrace ? stderr : nullptr, options.keepTrace),
      diagnostics_(options.diagnostics),
      imageTimeout_(options.imageTimeout),
      pages_(options.memory),
      pool_(options.poolLimit, pages_.forPool()),
      consoles_(options.console) {
  trace_.followConsole(consoles_.midLine());
  // Hooked up before the first install below, so that the firmware's own protocols pass through it
  // too.
  handles_.whenInstalled([this](EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface) {
    for (const EFI_EVENT event : protocolNotify_.installed(handle, protocol, interface)) events_.signal(event);
  });
  events_.whenClosed([this](EFI_EVENT event) { protocolNotify_.eventClosed(event); });
  bindBootServices(bootServices_);
  bindRuntimeServices(runtimeServices_);
  seal(bootServices_, EFI_BOOT_SERVICES_SIGNATURE);
  seal(runtimeServices_, EFI_RUNTIME_SERVICES_SIGNATURE);

  // Console handles come first, so that they lead the firmware's handle order.
  EFI_HANDLE conIn = nullptr;
  EFI_HANDLE conOut = nullptr;
  EFI_HANDLE stdErr = nullptr;
  if (consoles_.conIn()) {
    handles_.install(&conIn, &gEfiSimpleTextInProtocolGuid, consoles_.conIn());
    // Takes the handle the line above filled in, so both input protocols share it.
    handles_.install(&conIn, &gEfiSimpleTextInputExProtocolGuid, consoles_.conInEx());
  }
  if (consoles_.conOut()) handles_.install(&conOut, &gEfiSimpleTextOutProtocolGuid, consoles_.conOut());
  // The screen on the console's handle, where firmware's console splitter offers it too.
  graphics_ = std::make_unique<Graphics>(pages_.machine(), options.graphics);
  if (options.graphics.drawConsole && graphics_->error().empty()) {
    graphicsConsole_ = std::make_unique<GraphicsConsole>(*graphics_);
    consoles_.showOn(graphicsConsole_.get());
  }
  // A copy, so that without ConOut the screen gets a handle of its own while conOut stays null for
  // ConsoleOutHandle.
  EFI_HANDLE screen = conOut;
  handles_.install(&screen, &gEfiGraphicsOutputProtocolGuid, graphics_->protocol());
  handles_.install(&stdErr, &gEfiSimpleTextOutProtocolGuid, consoles_.stdErr());
  collation_.install(handles_);

  consoles_.setWaitForKey(events_.createFirmwareEvent(true), events_.createFirmwareEvent(true));

  systemTable_.FirmwareVendor = vendor_;
  systemTable_.FirmwareRevision = kFirmwareRevision;
  systemTable_.ConsoleInHandle = conIn;
  systemTable_.ConIn = consoles_.conIn();
  systemTable_.ConsoleOutHandle = conOut;
  systemTable_.ConOut = consoles_.conOut();
  systemTable_.StandardErrorHandle = stdErr;
  systemTable_.StdErr = consoles_.stdErr();
  systemTable_.RuntimeServices = &runtimeServices_;
  systemTable_.BootServices = &bootServices_;
  seal(systemTable_, EFI_SYSTEM_TABLE_SIGNATURE);
  installMachineTables(configurationTables_, pages_, pages_.machine().ramBytes(), options.tables);
}

// The callback given to configurationTables_. The pointer and the count are under the checksum,
// hence the new seal.
void Firmware::publishTables(EFI_CONFIGURATION_TABLE* tables, UINTN count) {
  systemTable_.ConfigurationTable = tables;
  systemTable_.NumberOfTableEntries = count;
  seal(systemTable_, EFI_SYSTEM_TABLE_SIGNATURE);
}

void Firmware::resumeScreen() {
  // The screen comes back before the console that draws on it.
  graphics_->resumeShared();
  if (graphicsConsole_ && consoles_.conOut()) {
    graphicsConsole_->resume(consoles_.mode(ConsoleId::ConOut), consoles_.screen(ConsoleId::ConOut));
  }
}

void Firmware::exitBootServices(std::string image) {
  exitedBy_ = std::move(image);
  events_.stopTimers();
  variables_.exitBootServices();
  images_.exitBootServices();
  // An image may have kept its pointer to the boot services, so their slots are replaced and not
  // just unlinked from the system table.
  goneBootServices(bootServices_);
  goneConsoles(consoles_);
  goneGraphicsOutput(*graphics_->protocol());
  systemTable_.ConsoleInHandle = nullptr;
  systemTable_.ConIn = nullptr;
  systemTable_.ConsoleOutHandle = nullptr;
  systemTable_.ConOut = nullptr;
  systemTable_.StandardErrorHandle = nullptr;
  systemTable_.StdErr = nullptr;
  systemTable_.BootServices = nullptr;
  seal(systemTable_, EFI_SYSTEM_TABLE_SIGNATURE);
}

void Firmware::noteUnprovided(std::string_view service, std::string_view image) {
  // A name already listed ends here, whichever image calls; a new one is recorded even with no
  // diagnostics stream.
  if (std::ranges::find(unprovided_, service) != unprovided_.end()) return;
  unprovided_.emplace_back(service);
  if (!diagnostics_) return;
  diagnose(concat({image, " called ", service, ", which this platform does not provide"}));
}

void Firmware::diagnose(std::string_view line) {
  if (!diagnostics_) return;
  // Pushes out pending console output first, so that the message comes after it when both go to
  // one terminal.
  std::fflush(stdout);
  // Ends a half-written console line and clears the flag, so that the next message adds no blank
  // line.
  if (bool* midLine = consoles_.midLine(); *midLine) {
    std::fputc('\n', diagnostics_);
    *midLine = false;
  }
  std::fprintf(diagnostics_, "uefi-host: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(diagnostics_);
}

VolumeDevice& Firmware::mountVolume(volume::VolumeFiles files) {
  // Set before `files` moves into the device. The lambda holds `this`, so the volume relies on the
  // Firmware staying in place.
  files.setClock([this] { return fromEfiTime(clock_.now()); });
  volume_ = std::make_unique<VolumeDevice>(handles_, blockDevices_, std::move(files));
  return *volume_;
}

}  // namespace host::fw
