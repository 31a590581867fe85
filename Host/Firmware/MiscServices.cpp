// Miscellaneous boot services: memory copies, CRC-32, the monotonic count,
// the watchdog, and Stall.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Support/Crc32.h"

#include <chrono>
#include <cstring>
#include <span>

namespace host::fw {
namespace {

// Watchdog codes up to 0xFFFF are the firmware's own.
constexpr UINT64 kFirstImageWatchdogCode = 0x10000;

constexpr TraceService kStall{"BootServices.Stall", {{"Microseconds", show::decimal}}};
// The result has no name because it is a remark, not an output parameter.
constexpr TraceService kSetWatchdogTimer{"BootServices.SetWatchdogTimer",
                                         {{"Timeout", show::decimal},
                                          {"WatchdogCode", show::hex},
                                          {"DataSize", show::decimal},
                                          {"WatchdogData", show::pointer}},
                                         {{"", show::text}}};
constexpr TraceService kGetNextMonotonicCount{"BootServices.GetNextMonotonicCount", {{"Count", show::pointer}},
                                              {{"*Count", show::hex}}};
constexpr TraceService kCalculateCrc32{"BootServices.CalculateCrc32",
                                       {{"Data", show::pointer}, {"DataSize", show::decimal}, {"Crc32", show::pointer}},
                                       {{"*Crc32", show::hex}}};
constexpr TraceService kCopyMem{"BootServices.CopyMem",
                                {{"Destination", show::pointer}, {"Source", show::pointer}, {"Length", show::decimal}}};
constexpr TraceService kSetMem{"BootServices.SetMem",
                               {{"Buffer", show::pointer}, {"Size", show::decimal}, {"Value", show::hex}}};

Trace& trace() { return activeFirmware().trace(); }

}  // namespace

// Timers fall due and their notify functions run while it waits, as on firmware.
EFI_STATUS EFIAPI stall(UINTN microseconds) {
  // Recorded before the wait, so that calls made by notify functions during it come later in the
  // trace.
  trace().record(kStall, {microseconds}, EFI_SUCCESS);
  passTime(EventClock::now() + std::chrono::microseconds(microseconds), "its call of BootServices.Stall");
  return EFI_SUCCESS;
}

// Checks and records the call; no timer is started here.
EFI_STATUS EFIAPI setWatchdogTimer(UINTN timeout, UINT64 watchdogCode, UINTN dataSize, CHAR16* watchdogData) {
  const TraceValues arguments{timeout, watchdogCode, dataSize, watchdogData};
  // Disarming takes any code; arming takes only an image's.
  if (timeout != 0 && watchdogCode < kFirstImageWatchdogCode) {
    // A timeout of 300 with code 0xFFFF ends here, while 0x10000 gets through; a timeout of 0
    // passes with either.
    return trace().record(kSetWatchdogTimer, arguments, EFI_INVALID_PARAMETER);
  }
  return trace().record(kSetWatchdogTimer, arguments, EFI_SUCCESS, {"accepted; --timeout still rules"});
}

EFI_STATUS EFIAPI getNextMonotonicCount(UINT64* count) {
  // Refused before nextMonotonicCount is called, so a null pointer draws no number.
  if (!count) return trace().record(kGetNextMonotonicCount, {count}, EFI_INVALID_PARAMETER);
  *count = activeFirmware().nextMonotonicCount();
  return trace().record(kGetNextMonotonicCount, {count}, EFI_SUCCESS, {*count});
}

EFI_STATUS EFIAPI calculateCrc32(VOID* data, UINTN dataSize, UINT32* crc32Out) {
  const TraceValues arguments{data, dataSize, crc32Out};
  // An empty buffer is an error, not a checksum of nothing. Past this check the sum is finished
  // before it is stored, so crc32Out may point into the data itself, as with an EFI table header,
  // whose CRC field the caller zeroes beforehand.
  if (!data || dataSize == 0 || !crc32Out) return trace().record(kCalculateCrc32, arguments, EFI_INVALID_PARAMETER);
  *crc32Out = crc32(std::span(static_cast<const std::byte*>(data), dataSize));
  return trace().record(kCalculateCrc32, arguments, EFI_SUCCESS, {*crc32Out});
}

// Overlapping buffers are copied as if through a temporary one, as UEFI requires.
VOID EFIAPI copyMem(VOID* destination, VOID* source, UINTN length) {
  // A VOID service has no status to show, hence recordValue.
  trace().recordValue(kCopyMem, {destination, source, length});
  // With length 0 the pointers may be null, which memmove does not allow even when it has nothing
  // to copy.
  if (length != 0) std::memmove(destination, source, length);
}

VOID EFIAPI setMem(VOID* buffer, UINTN size, UINT8 value) {
  trace().recordValue(kSetMem, {buffer, size, value});
  // The service takes size before value and memset the reverse. Size 0 is skipped for the same
  // reason as in copyMem.
  if (size != 0) std::memset(buffer, value, size);
}

}  // namespace host::fw
