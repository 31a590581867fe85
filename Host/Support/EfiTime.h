// EFI_TIME for host times. The host gives UTC with TimeZone 0, which no
// reader can take for another time, whichever way it applies TimeZone.
#ifndef HOST_SUPPORT_EFI_TIME_H_
#define HOST_SUPPORT_EFI_TIME_H_

#include <Uefi.h>

#include <ctime>
#include <optional>

namespace host {

EFI_TIME toEfiTime(const timespec& time);

// The host time an EFI_TIME names, or none when a field is out of its range
// (UEFI: Year 1900-9999, Month 1-12, Day valid for the month, Hour 0-23,
// Minute and Second 0-59, Nanosecond below 10^9, TimeZone -1440..1440 or
// EFI_UNSPECIFIED_TIMEZONE, taken as UTC since the host has no other zone).
std::optional<timespec> fromEfiTime(const EFI_TIME& time);

bool isZeroTime(const EFI_TIME& time);

}  // namespace host

#endif
