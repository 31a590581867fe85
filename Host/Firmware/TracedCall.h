// The record of one call of a service that has a row (ServiceTable.h): made on
// entry with the call's arguments, it records the call once, with its result,
// where the service returns through it. The row's fields give the names and
// the formats, so the number of arguments, and of results, is checked when
// the service compiles:
//
//   EFI_STATUS EFIAPI freePool(VOID* buffer) {
//     const BootCall<"FreePool"> call(buffer);
//     return call.returns(firmware().pool().free(buffer));
//   }
//
// Results are passed only when the call handed them back: all of the row's,
// or none. The values are words (Trace.h); what the call came from is its
// return address, shown as image+offset when the trace is read.
#ifndef HOST_FIRMWARE_TRACED_CALL_H_
#define HOST_FIRMWARE_TRACED_CALL_H_

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Firmware/ServiceTable.h"
#include "Firmware/Trace.h"
#include "Isolation/Containment.h"

#include <Uefi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host::fw {

// Image code called the service at `own` itself, or else called the barrier
// in front of it (ServiceBarrier.h) at `barrier`.
inline const void* imageCaller(const void* own, const void* barrier) {
  return isolation::isImageCode(reinterpret_cast<std::uintptr_t>(own)) ? own : barrier;
}

// A member's name as a template argument: BootCall<"FreePool">.
template <std::size_t N>
struct MemberName {
  constexpr MemberName(const char (&text)[N]) { std::copy_n(text, N, this->text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
  char text[N];
};

template <const auto& Table, std::size_t Index>
class TracedCall {
  static constexpr const auto& kRow = Table.rows[Index];
  static constexpr TraceService kService{RowName<Table, Index>::value, kRow.arguments, kRow.results};

  template <std::size_t Count>
  static constexpr bool kAllOrNoResults = Count == 0 || Count == kRow.results.view().size();

 public:
  template <class... Arguments>
  requires(sizeof...(Arguments) == kRow.arguments.view().size())
      [[gnu::always_inline]] explicit TracedCall(const Arguments&... arguments)
      : TracedCall(Named{kService}, arguments...) {}

  // A service that returns a status: `return call.returns(status, results...)`.
  template <class... Results>
  requires kAllOrNoResults<sizeof...(Results)> EFI_STATUS returns(EFI_STATUS status, const Results&... results)
  const {
    Trace& trace = activeFirmware().trace();
    if (!trace.read()) return status;
    return trace.record(service_, arguments_, status, TraceValues(results...), imageCaller(caller_, barrier_));
  }
  // A service that returns a value or VOID: its results are what it hands back.
  template <class... Results>
  requires kAllOrNoResults<sizeof...(Results)>
  void ends(const Results&... results) const {
    Trace& trace = activeFirmware().trace();
    if (trace.read()) trace.recordValue(service_, arguments_, TraceValues(results...), imageCaller(caller_, barrier_));
  }

  const TraceValues& arguments() const { return arguments_; }
  // For a call that runs image code before it returns, which Trace::begin and end record.
  static constexpr const TraceService& service() { return kService; }

 protected:
  // The row's call recorded under another name: that of one instance of its protocol (InstanceCall).
  struct Named {
    const TraceService& service;
  };
  template <class... Arguments>
  requires(sizeof...(Arguments) == kRow.arguments.view().size())
      [[gnu::always_inline]] explicit TracedCall(Named named, const Arguments&... arguments)
      : service_(named.service),
        arguments_(arguments...),
        caller_(__builtin_return_address(0)),
        barrier_(barrier_detail::latestCaller) {}

 private:
  const TraceService& service_;
  TraceValues arguments_;
  const void* caller_;
  const void* barrier_;
};

// A call on one of the instances of a protocol that the firmware hands out
// more than once under names of their own (ConOut, StdErr): tables with the
// same rows and the instances' names, the call recorded under that of
// `instance`, an index into `First, Others...`.
template <std::size_t Index, const auto& First, const auto&... Others>
class InstanceCall : public TracedCall<First, Index> {
  static_assert(((Others.rows[Index].member == First.rows[Index].member) && ...), "the instances share their rows");
  static constexpr const TraceService* kServices[] = {&TracedCall<First, Index>::service(),
                                                      &TracedCall<Others, Index>::service()...};

 public:
  template <class... Arguments>
  [[gnu::always_inline]] explicit InstanceCall(std::size_t instance, const Arguments&... arguments)
      : TracedCall<First, Index>(typename TracedCall<First, Index>::Named{*kServices[instance]}, arguments...) {}
};

// A call recorded in one go by a service without a row (a shell stream), with
// where it was called from.
[[gnu::always_inline]] inline EFI_STATUS traced(const TraceService& service, const TraceValues& arguments,
                                                EFI_STATUS status, const TraceValues& results = {}) {
  Trace& trace = activeFirmware().trace();
  if (!trace.read()) return status;
  return trace.record(service, arguments, status, results,
                      imageCaller(__builtin_return_address(0), barrier_detail::latestCaller));
}

}  // namespace host::fw

#endif
