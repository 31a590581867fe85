// Miscellaneous boot services: memory copies, CRC-32, the monotonic count
// (and its high half, a runtime service), the watchdog, and Stall.
#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"
#include "Firmware/RuntimeServices.h"
#include "Support/Crc32.h"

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
  BootCall<"Stall">(microseconds).returns(EFI_SUCCESS);
  passTime(EventClock::now() + std::chrono::microseconds(microseconds), "its call of BootServices.Stall");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI setWatchdogTimer(UINTN timeout, UINT64 watchdogCode, UINTN dataSize, CHAR16* watchdogData) {
  const BootCall<"SetWatchdogTimer"> call(timeout, watchdogCode, dataSize, watchdogData);
  // Disarming takes any code; arming takes only an image's.
  if (timeout != 0 && watchdogCode < kFirstImageWatchdogCode) return call.returns(EFI_INVALID_PARAMETER);
  return call.returns(EFI_SUCCESS, "accepted; --timeout still rules");
}

EFI_STATUS EFIAPI getNextMonotonicCount(UINT64* count) {
  const BootCall<"GetNextMonotonicCount"> call(count);
  if (!count) return call.returns(EFI_INVALID_PARAMETER);
  *count = activeFirmware().nextMonotonicCount();
  return call.returns(EFI_SUCCESS, *count);
}

EFI_STATUS EFIAPI getNextHighMonotonicCount(UINT32* highCount) {
  const RuntimeCall<"GetNextHighMonotonicCount"> call(highCount);
  if (!highCount) return call.returns(EFI_INVALID_PARAMETER);
  *highCount = activeFirmware().nextHighMonotonicCount();
  return call.returns(EFI_SUCCESS, *highCount);
}

EFI_STATUS EFIAPI calculateCrc32(VOID* data, UINTN dataSize, UINT32* crc32Out) {
  const BootCall<"CalculateCrc32"> call(data, dataSize, crc32Out);
  if (!data || dataSize == 0 || !crc32Out) return call.returns(EFI_INVALID_PARAMETER);
  *crc32Out = crc32(std::span(static_cast<const std::byte*>(data), dataSize));
  return call.returns(EFI_SUCCESS, *crc32Out);
}

// Overlapping buffers are copied as if through a temporary one, as UEFI requires.
VOID EFIAPI copyMem(VOID* destination, VOID* source, UINTN length) {
  BootCall<"CopyMem">(destination, source, length).ends();
  if (length != 0) std::memmove(destination, source, length);
}

VOID EFIAPI setMem(VOID* buffer, UINTN size, UINT8 value) {
  BootCall<"SetMem">(buffer, size, value).ends();
  if (size != 0) std::memset(buffer, value, size);
}

}  // namespace host::fw
