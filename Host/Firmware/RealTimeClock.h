// The firmware's real-time clock: the host's clock, moved by SetTime without
// touching the host, with the time zone and daylight state SetTime gave. A
// clock made to stand still shows one time until SetTime moves it, so that
// what a run prints of dates and times is the same on every run.
#ifndef HOST_FIRMWARE_REAL_TIME_CLOCK_H_
#define HOST_FIRMWARE_REAL_TIME_CLOCK_H_

#include <Uefi.h>

#include <cstdint>

namespace host::fw {

class RealTimeClock {
 public:
  EFI_TIME now() const;
  // EFI_INVALID_PARAMETER for a time UEFI does not allow.
  EFI_STATUS set(const EFI_TIME& time);
  // From now on the clock shows `time` and does not move on; EFI_INVALID_PARAMETER as for set.
  EFI_STATUS standStill(const EFI_TIME& time);
  static EFI_TIME_CAPABILITIES capabilities();

 private:
  std::int64_t base() const;

  std::int64_t offsetNanoseconds_ = 0;  // from the host's clock, or from 0 when it stands still
  bool standing_ = false;
  INT16 timeZone_ = 0;  // the host's clock is UTC
  UINT8 daylight_ = 0;
};

}  // namespace host::fw

#endif
