// Image services: Exit ends the running image at once, from however deep in
// its calls, and its StartImage or the shell's launch returns its status.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

#include <algorithm>

namespace host::fw {
namespace {

// Exit data must be pool memory, since its receiver frees it.
bool isPoolBlock(const VOID* data, UINTN size) {
  const auto blocks = activeFirmware().pool().outstanding();
  return std::ranges::any_of(blocks, [&](const PoolAllocation& block) { return block.address == data && block.size >= size; });
}

// Traces the call; the exit data the image ends with, or none when Exit is refused.
std::optional<ExitData> checkExit(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize,
                                  CHAR16* exitData) {
  std::string arguments = concat({"ImageHandle=", pointer(imageHandle), ", ExitStatus=", statusText(exitStatus),
                                  ", ExitDataSize=", std::to_string(exitDataSize), ", ExitData=", pointer(exitData)});
  auto& images = activeFirmware().images();
  // Only the image running innermost can end itself.
  if (!imageHandle || imageHandle != images.current()) {
    tracedBoot("Exit", std::move(arguments), EFI_INVALID_PARAMETER, "not the running image");
    return std::nullopt;
  }
  if (!exitData) {
    tracedBoot("Exit", std::move(arguments), EFI_SUCCESS, "the image ends");
    return ExitData{};
  }
  if (!isPoolBlock(exitData, exitDataSize)) {
    tracedBoot("Exit", std::move(arguments), EFI_SUCCESS, "the image ends; ExitData is no pool block: dropped");
    return ExitData{};
  }
  tracedBoot("Exit", std::move(arguments), EFI_SUCCESS, "the image ends");
  return ExitData{exitDataSize, exitData};
}

}  // namespace

EFI_STATUS EFIAPI exitImage(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData) {
  // Nothing here needs destroying: ending the image abandons this frame.
  const std::optional<ExitData> data = checkExit(imageHandle, exitStatus, exitDataSize, exitData);
  if (!data) return EFI_INVALID_PARAMETER;
  activeFirmware().images().exitCurrent(exitStatus, *data);
  __builtin_unreachable();
}

}  // namespace host::fw
