// date, time and timezone: the firmware clock read and set through
// GetTime and SetTime, printed as the real shell prints them.
#include "Shell/Builtin/Commands.h"
#include "Shell/Shell.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace host::shell {
namespace {

std::optional<EFI_TIME> readClock(Shell& shell) {
  EFI_TIME time{};
  if (EFI_ERROR(shell.firmware().systemTable()->RuntimeServices->GetTime(&time, nullptr))) return std::nullopt;
  return time;
}

// `least` to `most` decimal numbers separated by `separator`; none when the text is not that.
std::optional<std::vector<unsigned>> fields(std::u16string_view text, char16_t separator, std::size_t least,
                                            std::size_t most) {
  std::vector<unsigned> values;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    const std::u16string_view field = text.substr(start, end - start);
    if (field.empty() || field.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char16_t c : field) {
      if (c < u'0' || c > u'9') return std::nullopt;
      value = value * 10 + (c - u'0');
    }
    values.push_back(value);
    start = end + 1;
  }
  if (values.size() < least || values.size() > most) return std::nullopt;
  return values;
}

BuiltinResult setClock(Shell& shell, std::u16string_view command, std::u16string_view typed, EFI_TIME time) {
  if (EFI_ERROR(shell.firmware().systemTable()->RuntimeServices->SetTime(&time))) {
    return invalidArgument(shell, command, typed);
  }
  return shellResult(kShellSuccess);
}

// "UTC+00:00", or "LOCAL" when the clock keeps no zone.
std::u16string zoneText(INT16 zone) {
  if (zone == EFI_UNSPECIFIED_TIMEZONE) return u"LOCAL";
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", zone < 0 ? '-' : '+', std::abs(zone) / 60, std::abs(zone) % 60);
  return fromAscii(text);
}

// "-05:00", "+01:30" or "05:00" as minutes from UTC.
std::optional<INT16> parseZone(std::u16string_view text) {
  const bool negative = text.starts_with(u'-');
  if (negative || text.starts_with(u'+')) text.remove_prefix(1);
  const auto parts = fields(text, u':', 2, 2);
  if (!parts || (*parts)[1] > 59) return std::nullopt;
  const int minutes = static_cast<int>((*parts)[0] * 60 + (*parts)[1]);
  if (minutes > 1440) return std::nullopt;
  return static_cast<INT16>(negative ? -minutes : minutes);
}

}  // namespace

BuiltinResult dateCommand(Shell& shell, Words words) {
  if (words.size() > 2) return fail(shell, u"date: Too many arguments.", kShellInvalidParameter);
  auto now = readClock(shell);
  if (!now) return fail(shell, u"date: The clock cannot be read.", kShellDeviceError);
  if (words.size() == 1) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u\r\n", now->Month, now->Day, now->Year);
    shell.print(fromAscii(text));
    return shellResult(kShellSuccess);
  }
  const auto parts = fields(words[1], u'/', 3, 3);
  if (!parts) return invalidArgument(shell, u"date", words[1]);
  now->Month = static_cast<UINT8>((*parts)[0]);
  now->Day = static_cast<UINT8>((*parts)[1]);
  now->Year = static_cast<UINT16>((*parts)[2] < 100 ? 2000 + (*parts)[2] : (*parts)[2]);
  return setClock(shell, u"date", words[1], *now);
}

BuiltinResult timeCommand(Shell& shell, Words words) {
  if (words.size() > 2) return fail(shell, u"time: Too many arguments.", kShellInvalidParameter);
  auto now = readClock(shell);
  if (!now) return fail(shell, u"time: The clock cannot be read.", kShellDeviceError);
  if (words.size() == 1) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u (", now->Hour, now->Minute, now->Second);
    shell.print(fromAscii(text) + zoneText(now->TimeZone) + u")\r\n");
    return shellResult(kShellSuccess);
  }
  const auto parts = fields(words[1], u':', 2, 3);
  if (!parts) return invalidArgument(shell, u"time", words[1]);
  now->Hour = static_cast<UINT8>((*parts)[0]);
  now->Minute = static_cast<UINT8>((*parts)[1]);
  now->Second = static_cast<UINT8>(parts->size() == 3 ? (*parts)[2] : 0);
  now->Nanosecond = 0;
  return setClock(shell, u"time", words[1], *now);
}

BuiltinResult timezoneCommand(Shell& shell, Words words) {
  auto now = readClock(shell);
  if (!now) return fail(shell, u"timezone: The clock cannot be read.", kShellDeviceError);
  if (words.size() == 1) {
    shell.print(zoneText(now->TimeZone) + u"\r\n");
    return shellResult(kShellSuccess);
  }
  if (!equalIgnoringCase(words[1], u"-s"))
    return fail(shell, u"timezone: Unknown flag - '" + words[1] + u"'", kShellInvalidParameter);
  if (words.size() != 3) return fail(shell, u"timezone: Too few arguments.", kShellInvalidParameter);
  const auto zone = parseZone(words[2]);
  if (!zone) return invalidArgument(shell, u"timezone", words[2]);
  now->TimeZone = *zone;
  return setClock(shell, u"timezone", words[2], *now);
}

}  // namespace host::shell
