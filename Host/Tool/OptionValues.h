// The values uefi-host's options take, read strictly: a whole word or
// nothing, so that a typo is an error and never a different number.
#ifndef HOST_TOOL_OPTION_VALUES_H_
#define HOST_TOOL_OPTION_VALUES_H_

#include <Uefi.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace host::tool {

// A count in decimal or in hex after 0x.
std::optional<std::uint64_t> parseCount(std::string_view text);

// A byte count, decimal or 0x hex, optionally followed by K, M or G (KiB,
// MiB, GiB: powers of 1024, in either case, "iB" or "B" allowed after).
std::optional<std::uint64_t> parseSize(std::string_view text);

// Two decimal numbers joined by an x, as in 1024x768.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parseDimensions(std::string_view text);

// The longest --timeout: some 31 years, within what the deadlines' clocks
// count exactly in nanoseconds.
inline constexpr double kMaxTimeoutSeconds = 1e9;

// Seconds above 0 and up to kMaxTimeoutSeconds, fractions allowed, as
// milliseconds (at least 1).
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text);

// A status as either width prints it: a warning below 0x80000000, an error
// with bit 31 set as IA32 shows it (0x80000007), or with bit 63 set as X64
// shows it (0x8000000000000007); the status of this host's width.
std::optional<EFI_STATUS> parseStatus(std::string_view text);

}  // namespace host::tool

#endif
