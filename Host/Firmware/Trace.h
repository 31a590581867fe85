// The record of every call across the image boundary, in the order the calls began.
#ifndef HOST_FIRMWARE_TRACE_H_
#define HOST_FIRMWARE_TRACE_H_

#include <Uefi.h>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <optional>
#include <span>
#include <string>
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
};

// Printed lines: "trace: " + two spaces per depth + "Service(arguments) = result".
// A nested call prints "Service(arguments) {" when it begins and "} = result"
// when it ends, with the calls it caused indented between.
class Trace {
 public:
  // A trace that does not keep its entries only prints them, so that a long
  // run's memory does not grow with every call.
  Trace(std::FILE* printTo, bool keep) : printTo_(printTo), keep_(keep) {}

  // A call begun and not yet ended.
  struct OpenCall {
    std::size_t index;  // its entry, when entries are kept
    unsigned depth;
  };

  void record(std::string service, std::string arguments, EFI_STATUS status, std::string detail = {});
  // A call that returns a value or VOID rather than a status: "= result".
  void recordValue(std::string service, std::string arguments, std::string result);
  // A loud stub's call: it returned EFI_UNSUPPORTED, or 0 from a slot that returns a value.
  void recordStub(std::string service, bool returnsStatus);

  // A call that runs image code before it returns: the calls recorded until
  // its end are one level deeper. Nested calls end in the reverse order they began.
  OpenCall begin(std::string service, std::string arguments);
  void end(OpenCall call, EFI_STATUS status, std::string detail = {});
  // The end of a nested call that returns a value or VOID: "} = result".
  void endValue(OpenCall call, std::string result);

  // Set while console text on the terminal lacks its line end: a printed
  // trace line then starts on a line of its own, and clears it.
  void followConsole(bool* consoleMidLine) { consoleMidLine_ = consoleMidLine; }

  std::span<const TraceEntry> entries() const { return entries_; }

 private:
  // Writes "trace: ", the indent and the parts; nothing is built when not printing.
  void print(unsigned depth, std::initializer_list<std::string_view> parts);

  std::FILE* printTo_;  // null: record only
  bool keep_;
  bool* consoleMidLine_ = nullptr;
  unsigned depth_ = 0;
  std::vector<TraceEntry> entries_;
};

}  // namespace host::fw

#endif
