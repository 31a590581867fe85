#include "Firmware/RealTimeClock.h"

#include "Support/EfiTime.h"

#include <ctime>
#include <utility>

namespace host::fw {
namespace {

constexpr std::int64_t kBillion = 1'000'000'000;
constexpr UINT8 kDaylightBits = EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT;

std::int64_t hostNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * kBillion + now.tv_nsec;
}

}  // namespace

std::int64_t RealTimeClock::base() const { return standing_ ? 0 : hostNanoseconds(); }

EFI_TIME RealTimeClock::now() const {
  std::int64_t at = base() + offsetNanoseconds_;
  // Local time is UTC plus the zone's offset; an unspecified zone is taken as UTC.
  if (timeZone_ != EFI_UNSPECIFIED_TIMEZONE) at += std::int64_t{timeZone_} * 60 * kBillion;
  EFI_TIME time = toEfiTime(timespec{static_cast<time_t>(at / kBillion), static_cast<long>(at % kBillion)});
  time.TimeZone = timeZone_;
  time.Daylight = daylight_;
  return time;
}

EFI_STATUS RealTimeClock::set(const EFI_TIME& time) {
  const auto utc = fromEfiTime(time);
  if (!utc || (time.Daylight & ~kDaylightBits) != 0) return EFI_INVALID_PARAMETER;
  offsetNanoseconds_ = std::int64_t{utc->tv_sec} * kBillion + utc->tv_nsec - base();
  timeZone_ = time.TimeZone;
  daylight_ = time.Daylight;
  return EFI_SUCCESS;
}

EFI_STATUS RealTimeClock::standStill(const EFI_TIME& time) {
  const bool wasStanding = std::exchange(standing_, true);
  const EFI_STATUS status = set(time);
  if (EFI_ERROR(status)) standing_ = wasStanding;
  return status;
}

EFI_TIME_CAPABILITIES RealTimeClock::capabilities() {
  timespec resolution{};
  clock_getres(CLOCK_REALTIME, &resolution);
  const std::int64_t step = std::int64_t{resolution.tv_sec} * kBillion + resolution.tv_nsec;
  // Resolution is in counts per second; accuracy in millionths of a part per
  // million, here the 50 ppm of a PC's CMOS clock, which a host clock betters.
  return EFI_TIME_CAPABILITIES{static_cast<UINT32>(step > 0 ? kBillion / step : 1), 50'000'000, FALSE};
}

}  // namespace host::fw
