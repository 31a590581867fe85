// Miscellaneous boot services: memory copies, CRC-32, the monotonic count,
// the watchdog, and Stall.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Support/Crc32.h"
#include "Support/Describe.h"

#include <chrono>
#include <cstring>
#include <span>

namespace host::fw {
namespace {

// Watchdog codes up to 0xFFFF are the firmware's own.
constexpr UINT64 kFirstImageWatchdogCode = 0x10000;

}  // namespace

// Timers fall due and their notify functions run while it waits, as on firmware.
EFI_STATUS EFIAPI stall(UINTN microseconds) {
  tracedBoot("Stall", concat({"Microseconds=", std::to_string(microseconds)}), EFI_SUCCESS);
  passTime(EventClock::now() + std::chrono::microseconds(microseconds),
           reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI setWatchdogTimer(UINTN timeout, UINT64 watchdogCode, UINTN dataSize, CHAR16* watchdogData) {
  std::string arguments = concat({"Timeout=", std::to_string(timeout), ", WatchdogCode=", hex(watchdogCode),
                                  ", DataSize=", std::to_string(dataSize), ", WatchdogData=", pointer(watchdogData)});
  // Disarming takes any code; arming takes only an image's.
  if (timeout != 0 && watchdogCode < kFirstImageWatchdogCode) {
    return tracedBoot("SetWatchdogTimer", std::move(arguments), EFI_INVALID_PARAMETER);
  }
  return tracedBoot("SetWatchdogTimer", std::move(arguments), EFI_SUCCESS, "accepted; --timeout still rules");
}

EFI_STATUS EFIAPI getNextMonotonicCount(UINT64* count) {
  std::string arguments = concat({"Count=", pointer(count)});
  if (!count) return tracedBoot("GetNextMonotonicCount", std::move(arguments), EFI_INVALID_PARAMETER);
  *count = activeFirmware().nextMonotonicCount();
  return tracedBoot("GetNextMonotonicCount", std::move(arguments), EFI_SUCCESS, concat({"*Count=", hex(*count)}));
}

EFI_STATUS EFIAPI calculateCrc32(VOID* data, UINTN dataSize, UINT32* crc32Out) {
  std::string arguments =
      concat({"Data=", pointer(data), ", DataSize=", std::to_string(dataSize), ", Crc32=", pointer(crc32Out)});
  if (!data || dataSize == 0 || !crc32Out) {
    return tracedBoot("CalculateCrc32", std::move(arguments), EFI_INVALID_PARAMETER);
  }
  *crc32Out = crc32(std::span(static_cast<const std::byte*>(data), dataSize));
  return tracedBoot("CalculateCrc32", std::move(arguments), EFI_SUCCESS, concat({"*Crc32=", hex(*crc32Out)}));
}

// Overlapping buffers are copied as if through a temporary one, as UEFI requires.
VOID EFIAPI copyMem(VOID* destination, VOID* source, UINTN length) {
  activeFirmware().trace().recordValue(
      "BootServices.CopyMem",
      concat({"Destination=", pointer(destination), ", Source=", pointer(source), ", Length=", std::to_string(length)}),
      "VOID");
  if (length != 0) std::memmove(destination, source, length);
}

VOID EFIAPI setMem(VOID* buffer, UINTN size, UINT8 value) {
  activeFirmware().trace().recordValue(
      "BootServices.SetMem",
      concat({"Buffer=", pointer(buffer), ", Size=", std::to_string(size), ", Value=", hex(value)}), "VOID");
  if (size != 0) std::memset(buffer, value, size);
}

}  // namespace host::fw
