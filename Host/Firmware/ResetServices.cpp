// ResetSystem: the machine would restart or power off, so the run ends. Every
// running image ends with the reset's status, innermost first, the line's
// command with it, and no further command line runs; what NVRAM holds stays.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Firmware/RuntimeServices.h"
#include "Isolation/Containment.h"
#include "Support/Describe.h"

#include <cstdint>
#include <string>

namespace host::fw {
namespace {

constexpr std::string_view kResetTypes[] = {"EfiResetCold", "EfiResetWarm", "EfiResetShutdown",
                                            "EfiResetPlatformSpecific"};
static_assert(EfiResetCold == 0 && EfiResetPlatformSpecific == 3);

}  // namespace

void showResetType(std::string& out, std::uint64_t bits) {
  if (bits < std::size(kResetTypes)) return void(out += kResetTypes[bits]);
  show::hex(out, bits);
}

VOID EFIAPI resetSystem(EFI_RESET_TYPE resetType, EFI_STATUS resetStatus, UINTN dataSize, VOID* resetData) {
  auto& firmware = activeFirmware();
  const UINT32 type = rawValue(resetType);
  RuntimeCall<"ResetSystem">(type, resetStatus, dataSize, resetData).ends("the run ends");
  // ResetData, when given, begins with a string that says why.
  std::optional<std::u16string> why;
  if (resetData) why = readImageString(static_cast<const CHAR16*>(resetData), dataSize / sizeof(CHAR16));
  const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  SystemReset reset{type, resetStatus, why, std::string(isolation::imageCalling(caller))};

  std::string typeText;
  showResetType(typeText, type);
  firmware.diagnose(concat({reset.image, " called RuntimeServices.ResetSystem (", typeText, ", ",
                            statusText(resetStatus), why ? ", " + stringLiteral(*why) : "", "): the run ends"}));
  firmware.requestReset(std::move(reset));
  firmware.images().endAll(resetStatus);
}

}  // namespace host::fw
