// GetTime and SetTime over the platform's clock (RealTimeClock.h), which
// SetTime moves without touching the host's.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/RuntimeServices.h"

#include <cstdio>

namespace host::fw {

void showTime(std::string& out, std::uint64_t bits) {
  const auto* time = reinterpret_cast<const EFI_TIME*>(static_cast<std::uintptr_t>(bits));
  if (!time) return void(out += "NULL");
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%09u zone %d daylight %u", time->Year, time->Month,
                time->Day, time->Hour, time->Minute, time->Second, time->Nanosecond, time->TimeZone, time->Daylight);
  out += text;
}

EFI_STATUS EFIAPI getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
  const RuntimeCall<"GetTime"> call(time, capabilities);
  if (!time) return call.returns(EFI_INVALID_PARAMETER);
  *time = activeFirmware().clock().now();
  if (capabilities) *capabilities = RealTimeClock::capabilities();
  return call.returns(EFI_SUCCESS, time);
}

EFI_STATUS EFIAPI setTime(EFI_TIME* time) {
  const RuntimeCall<"SetTime"> call(time, time);
  return call.returns(time ? activeFirmware().clock().set(*time) : EFI_INVALID_PARAMETER);
}

}  // namespace host::fw
