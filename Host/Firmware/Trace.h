// The record of every call across the image boundary, in the order the calls began.
//
// A service records a call with one descriptor row, naming each argument and
// result and how it is shown, and one call with the values:
//
//   constexpr TraceService kAllocatePool{"BootServices.AllocatePool",
//       {{"PoolType", show::decimal}, {"Size", show::decimal}, {"Buffer", show::pointer}},
//       {{"*Buffer", show::pointer}}};
//
//   EFI_STATUS EFIAPI allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
//     const EFI_STATUS status = firmware().pool().allocate(type, size, buffer);
//     return activeFirmware().trace().record(kAllocatePool, {type, size, buffer}, status,
//                                            status == EFI_SUCCESS ? TraceValues{*buffer} : TraceValues{});
//   }
//
// The values are copied as words; text is made from them only when a line is
// printed or the entry is kept, so a call nobody reads costs a few stores.
// What a value points to (a string, a GUID) is read then, while the call is
// still being recorded: pass what the service read at its start (pointee())
// when the service itself changes it. An absent value (TraceValue{}) is left
// out, so results are passed only when the call handed them back.
//
// A format is any TraceFormat: show:: has the common ones, and a service
// with named values writes its own (OpenProtocol's attributes). A call that
// runs image code before it returns (an entry point, Execute) uses begin()
// and end(); a slot the host lacks is a loud stub (LoudStub.h).
#ifndef HOST_FIRMWARE_TRACE_H_
#define HOST_FIRMWARE_TRACE_H_

#include <Uefi.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace host::fw {

struct TraceEntry {
  unsigned depth;         // nested calls (entry points, Execute) still open when this call began
  std::string service;    // "BootServices.OpenProtocol", "ConOut.OutputString", "Image.Entry", ...
  std::string arguments;  // "Handle=0x5657A0C0, Protocol=ShellParameters, ..."
  std::string result;     // "Success (0x0)", with what the call handed back after it; empty while a nested call runs
  std::optional<EFI_STATUS> status;
  bool implemented = true;  // false for a loud stub
  bool nested = false;      // the call ran image code before it returned (an entry point, Execute)
  std::string caller{};     // "recite.efi+0x104B": where the call came from, when the service knows
};

// One recorded argument or result: an integer, or a pointer as its address.
struct TraceValue {
  // TraceValue{} is absent; one declared without braces holds nothing yet, so that an array costs nothing.
  TraceValue() = default;
  template <class T>
  requires std::integral<T> || std::is_enum_v<T>
  constexpr TraceValue(T value) : bits(wordOf(value)), present(true) {}
  TraceValue(const volatile void* address) : bits(reinterpret_cast<std::uintptr_t>(address)), present(true) {}

  // Integers of every width keep their value as the image's unsigned type would hold it.
  template <class T>
  static constexpr std::uint64_t wordOf(T value) {
    if constexpr (std::is_enum_v<T>) {
      return wordOf(std::to_underlying(value));
    } else if constexpr (std::same_as<T, bool>) {
      return value;
    } else {
      return static_cast<std::make_unsigned_t<T>>(value);
    }
  }

  std::uint64_t bits;
  bool present;
};

// What `address` points to when it is not null, read now.
template <class T>
TraceValue pointee(const T* address) {
  return address ? TraceValue(*address) : TraceValue{};
}
// Host text shown as it is (a file name, why a call failed); absent when empty.
inline TraceValue note(const std::string& text) { return text.empty() ? TraceValue{} : TraceValue(text.c_str()); }

// Appends a recorded value as text.
using TraceFormat = void (*)(std::string& out, std::uint64_t bits);

namespace show {
void decimal(std::string& out, std::uint64_t bits);  // 16
void hex(std::string& out, std::uint64_t bits);      // 0x7F
void pointer(std::string& out, std::uint64_t bits);  // 0x5655A0C0, 0x0 for null
void handle(std::string& out, std::uint64_t bits);   // as a pointer
void guid(std::string& out, std::uint64_t bits);     // an EFI_GUID*: ShellParameters, {...}, NULL
void string(std::string& out, std::uint64_t bits);   // a CHAR16*: u"a\r\n", NULL, <unterminated>
void status(std::string& out, std::uint64_t bits);   // Not Found (0x8000000E)
void text(std::string& out, std::uint64_t bits);     // a NUL-terminated char*, as it is
}  // namespace show

inline constexpr std::size_t kMaxTraceFields = 10;  // GraphicsOutput.Blt has ten

struct TraceField {
  std::string_view name;  // empty: the value alone
  TraceFormat format;
  // Written around the field in place of the ", " between fields: " (" and
  // ")" for what a pointer argument pointed to, " on " for where a result was found.
  std::string_view before = {};
  std::string_view after = {};
};

// The fields of a call's arguments, or of the results shown after its status.
class TraceFields {
 public:
  constexpr TraceFields() = default;
  constexpr TraceFields(std::initializer_list<TraceField> fields) : count_(fields.size()) {
    if (fields.size() > kMaxTraceFields) std::abort();  // in a constant expression: a compile error
    std::ranges::copy(fields, fields_.begin());
  }
  constexpr std::span<const TraceField> view() const { return {fields_.data(), count_}; }

 private:
  std::array<TraceField, kMaxTraceFields> fields_{};
  std::size_t count_ = 0;
};

struct TraceService {
  std::string_view name;  // "BootServices.AllocatePool"
  TraceFields arguments = {};
  TraceFields results = {};
};

// The values of one call's arguments or results, in the order of its fields.
// Written straight into place: nothing is copied or cleared past the last value.
class TraceValues {
 public:
  TraceValues() {}  // user-provided, so that TraceValues{} does not clear the whole array
  template <class... Values>
  requires(sizeof...(Values) <= kMaxTraceFields && (std::constructible_from<TraceValue, const Values&> && ...))
      TraceValues(const Values&... values)
      : count_(sizeof...(Values)) {
    std::size_t i = 0;
    ((values_[i++] = TraceValue(values)), ...);
  }
  std::span<const TraceValue> view() const { return {values_.data(), count_}; }

 private:
  std::array<TraceValue, kMaxTraceFields> values_;
  std::size_t count_ = 0;
};

// Printed lines: "trace: " + two spaces per depth + "Service(arguments) = result".
// A nested call prints "Service(arguments) {" when it begins and "} = result"
// when it ends, with the calls it caused indented between.
class Trace {
 public:
  // A trace that does not keep its entries only prints them, so that a long
  // run's memory does not grow with every call.
  Trace(std::FILE* printTo, bool keep) : printTo_(printTo), keep_(keep), read_(printTo || keep) {}

  // A call begun and not yet ended.
  struct OpenCall {
    const TraceService* service;
    std::size_t index;  // its entry, when entries are kept
    unsigned depth;
  };

  // Whether a recorded call is printed or kept: a service that is called on
  // every line can skip gathering its values when not.
  bool read() const { return read_; }

  // Hands back `status`, so that a service can end with `return trace.record(...)`.
  // `caller` is the return address into the code that called, shown as
  // " [recite.efi+0x104B]" after the result.
  EFI_STATUS record(const TraceService& service, const TraceValues& arguments, EFI_STATUS status,
                    const TraceValues& results = {}, const void* caller = nullptr) {
    if (read()) write(service, arguments, status, results, caller);
    return status;
  }
  // A call that returns a value or VOID rather than a status: "= results",
  // or "= VOID" with none.
  void recordValue(const TraceService& service, const TraceValues& arguments, const TraceValues& results = {},
                   const void* caller = nullptr);
  // A loud stub's call: it returned EFI_UNSUPPORTED, or 0 from a slot that returns a value.
  void recordStub(std::string_view service, bool returnsStatus, const void* caller);

  // A call that runs image code before it returns: the calls recorded until
  // its end are one level deeper. Nested calls end in the reverse order they began.
  OpenCall begin(const TraceService& service, const TraceValues& arguments);
  void end(OpenCall call, EFI_STATUS status, const TraceValues& results = {});
  // The end of a nested call that returns a value or VOID, as recordValue shows it.
  void endValue(OpenCall call, const TraceValues& results = {});

  // Set while console text on the terminal lacks its line end: a printed
  // trace line then starts on a line of its own, and clears it.
  void followConsole(bool* consoleMidLine) { consoleMidLine_ = consoleMidLine; }

  std::span<const TraceEntry> entries() const { return entries_; }

 private:
  // Without a status, the call returned a value or VOID.
  void write(const TraceService& service, const TraceValues& arguments, std::optional<EFI_STATUS> status,
             const TraceValues& results, const void* caller);
  // Writes "trace: ", the indent and the parts.
  void print(unsigned depth, std::initializer_list<std::string_view> parts);

  std::FILE* printTo_;  // null: record only
  bool keep_;
  bool read_;  // one flag for what every call asks
  bool* consoleMidLine_ = nullptr;
  unsigned depth_ = 0;
  std::vector<TraceEntry> entries_;
  std::string arguments_;  // reused for printed lines that are not kept
  std::string result_;
  std::string caller_;
};

}  // namespace host::fw

#endif
