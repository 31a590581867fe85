/*
 * Converts between the host's timespec, which counts seconds from 1970 in UTC, and the calendar
 * fields of EFI_TIME. Both directions pass through a tm, whose years count from 1900 and months
 * from 0, so 2024 is held there as 124. Only fromEfiTime checks its input's ranges.
 */
#include "Support/EfiTime.h"

#include <cstring>

namespace host {
namespace {

constexpr bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr unsigned daysIn(unsigned year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

EFI_TIME toEfiTime(const timespec& time) {
  tm parts{};
  gmtime_r(&time.tv_sec, &parts);
  EFI_TIME efi{};
  efi.Year = static_cast<UINT16>(parts.tm_year + 1900);
  efi.Month = static_cast<UINT8>(parts.tm_mon + 1);
  efi.Day = static_cast<UINT8>(parts.tm_mday);
  efi.Hour = static_cast<UINT8>(parts.tm_hour);
  efi.Minute = static_cast<UINT8>(parts.tm_min);
  efi.Second = static_cast<UINT8>(parts.tm_sec);
  efi.Nanosecond = static_cast<UINT32>(time.tv_nsec);
  efi.TimeZone = 0;
  efi.Daylight = 0;
  return efi;
}

std::optional<timespec> fromEfiTime(const EFI_TIME& time) {
  // Month is tested before daysIn uses it as an array index. Day needs its own test because timegm
  // normalises instead of failing: 30 February 2023 would quietly become 2 March.
  if (time.Year < 1900 || time.Year > 9999 || time.Month < 1 || time.Month > 12 || time.Day < 1 ||
      time.Day > daysIn(time.Year, time.Month) || time.Hour > 23 || time.Minute > 59 || time.Second > 59 ||
      time.Nanosecond > 999'999'999 ||
      (time.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (time.TimeZone < -1440 || time.TimeZone > 1440))) {
    return std::nullopt;
  }
  tm parts{};
  parts.tm_year = time.Year - 1900;
  parts.tm_mon = time.Month - 1;
  parts.tm_mday = time.Day;
  parts.tm_hour = time.Hour;
  parts.tm_min = time.Minute;
  parts.tm_sec = time.Second;
  timespec host{timegm(&parts), static_cast<long>(time.Nanosecond)};
  // TimeZone is the local time's offset from UTC in minutes.
  if (time.TimeZone != EFI_UNSPECIFIED_TIMEZONE) host.tv_sec -= time.TimeZone * 60;
  return host;
}

bool isZeroTime(const EFI_TIME& time) {
  static constexpr EFI_TIME kZero{};
  // Every byte counts, so a nonzero pad byte also makes the time nonzero.
  return std::memcmp(&time, &kZero, sizeof time) == 0;
}

}  // namespace host
