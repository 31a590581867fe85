#include "Firmware/Trace.h"

#include "Isolation/Containment.h"
#include "Support/Describe.h"

namespace host::fw {
namespace {

template <class T>
const T* addressOf(std::uint64_t bits) {
  return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(bits));
}

// A field list written with the values recorded for it; absent values are left out.
void appendFields(std::string& out, std::string_view service, std::span<const TraceField> fields,
                  std::span<const TraceValue> values, bool separateFirst) {
  if (values.size() > fields.size()) {
    std::fprintf(stderr, "uefi-host: %.*s recorded %zu values for %zu trace fields\n", static_cast<int>(service.size()),
                 service.data(), values.size(), fields.size());
    std::abort();
  }
  bool separate = separateFirst;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].present) continue;
    const TraceField& field = fields[i];
    if (!field.before.empty()) {
      out += field.before;
    } else if (separate) {
      out += ", ";
    }
    separate = true;
    if (!field.name.empty()) {
      out += field.name;
      out += '=';
    }
    field.format(out, values[i].bits);
    out += field.after;
  }
}

void appendResult(std::string& out, const TraceService& service, EFI_STATUS status, const TraceValues& results) {
  // The status text is already in place, so the first result needs a separator: "Success (0x0),
  // *Buffer=0x5655A0C0".
  appendStatus(out, status);
  appendFields(out, service.name, service.results.view(), results.view(), true);
}

void appendValueResult(std::string& out, const TraceService& service, const TraceValues& results) {
  appendFields(out, service.name, service.results.view(), results.view(), false);
  // Tests the whole string, so the caller must pass an empty one. Results that are all absent also
  // read as VOID.
  if (out.empty()) out = "VOID";
}

}  // namespace

namespace show {
void decimal(std::string& out, std::uint64_t bits) { appendDecimal(out, bits); }
void hex(std::string& out, std::uint64_t bits) { appendHex(out, bits); }
void pointer(std::string& out, std::uint64_t bits) { appendHex(out, bits); }
void handle(std::string& out, std::uint64_t bits) { appendHex(out, bits); }
void guid(std::string& out, std::uint64_t bits) { appendGuid(out, addressOf<EFI_GUID>(bits)); }
void string(std::string& out, std::uint64_t bits) { appendImageString(out, addressOf<CHAR16>(bits)); }
void status(std::string& out, std::uint64_t bits) { appendStatus(out, static_cast<EFI_STATUS>(bits)); }
// Appends up to the NUL with no null check, so the address must not be null. note() records an
// absent value for empty text, which never gets here.
void text(std::string& out, std::uint64_t bits) { out += addressOf<char>(bits); }
}  // namespace show

void Trace::print(unsigned depth, std::initializer_list<std::string_view> parts) {
  // Callers that only keep entries may call this unconditionally.
  if (!printTo_) return;
  // Console text goes to stdout through stdio: flush it so both streams keep call order on a terminal.
  std::fflush(stdout);
  if (consoleMidLine_ && *consoleMidLine_) {
    std::fputc('\n', printTo_);
    *consoleMidLine_ = false;
  }
  // An empty string padded to a width makes the indent: depth 2 gives four spaces, depth 0 none.
  std::fprintf(printTo_, "trace: %*s", static_cast<int>(2 * depth), "");
  // Written by length, since a string_view need not end in NUL.
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), printTo_);
  std::fputc('\n', printTo_);
  std::fflush(printTo_);
}

void Trace::write(const TraceService& service, const TraceValues& arguments, std::optional<EFI_STATUS> status,
                  const TraceValues& results, const void* caller) {
  std::string* argumentText = &arguments_;
  std::string* resultText = &result_;
  std::string* callerText = &caller_;
  if (keep_) {
    auto& entry = entries_.emplace_back(TraceEntry{depth_, std::string(service.name), {}, {}, status});
    argumentText = &entry.arguments;
    resultText = &entry.result;
    callerText = &entry.caller;
  } else {
    arguments_.clear();
    result_.clear();
    caller_.clear();
  }
  if (caller) *callerText = isolation::whereIs(reinterpret_cast<std::uintptr_t>(caller));
  appendFields(*argumentText, service.name, service.arguments.view(), arguments.view(), false);
  if (status) {
    appendResult(*resultText, service, *status, results);
  } else {
    appendValueResult(*resultText, service, results);
  }
  print(depth_,
        {service.name, "(", *argumentText, ") = ", *resultText, caller ? " [" : "", *callerText, caller ? "]" : ""});
}

void Trace::recordValue(const TraceService& service, const TraceValues& arguments, const TraceValues& results,
                        const void* caller) {
  if (printTo_ || keep_) write(service, arguments, std::nullopt, results, caller);
}

void Trace::recordStub(std::string_view service, bool returnsStatus, const void* caller) {
  std::string* resultText = &result_;
  std::string* callerText = &caller_;
  const auto status = returnsStatus ? std::optional(EFI_UNSUPPORTED) : std::nullopt;
  if (keep_) {
    auto& entry = entries_.emplace_back(TraceEntry{depth_, std::string(service), "...", {}, status, false});
    resultText = &entry.result;
    callerText = &entry.caller;
  } else if (printTo_) {
    result_.clear();
  } else {
    return;
  }
  *callerText = isolation::whereIs(reinterpret_cast<std::uintptr_t>(caller));
  if (returnsStatus) {
    appendStatus(*resultText, EFI_UNSUPPORTED);
  } else {
    *resultText += "0";
  }
  *resultText += ", not provided by the platform";
  print(depth_, {service, "(...) = ", *resultText, " [", *callerText, "]"});
}

Trace::OpenCall Trace::begin(const TraceService& service, const TraceValues& arguments) {
  // The size before the append is the index the new entry will get. An index outlives the vector's
  // growth during the nested calls, where a pointer would not. Depth rises even when nothing is
  // read; begun at depth 1, the call keeps 1 and those inside it get 2.
  const OpenCall call{&service, entries_.size(), depth_++};
  if (!printTo_ && !keep_) return call;
  std::string* argumentText = &arguments_;
  if (keep_) {
    auto& entry = entries_.emplace_back(TraceEntry{call.depth, std::string(service.name), {}, {}, {}});
    entry.nested = true;
    argumentText = &entry.arguments;
  } else {
    arguments_.clear();
  }
  appendFields(*argumentText, service.name, service.arguments.view(), arguments.view(), false);
  print(call.depth, {service.name, "(", *argumentText, ") {"});
  return call;
}

void Trace::end(OpenCall call, EFI_STATUS status, const TraceValues& results) {
  // Calls begun inside a stopped image never end: they close with this one.
  depth_ = call.depth;
  std::string* resultText = &result_;
  if (keep_) {
    // Entries are only ever appended, so the index from begin() still finds the same call.
    auto& entry = entries_.at(call.index);
    entry.status = status;
    resultText = &entry.result;
  } else if (printTo_) {
    result_.clear();
  } else {
    return;
  }
  appendResult(*resultText, *call.service, status, results);
  print(call.depth, {"} = ", *resultText});
}

// Unlike end(), leaves the entry's status empty, which marks a call that returned a value or VOID.
void Trace::endValue(OpenCall call, const TraceValues& results) {
  depth_ = call.depth;
  std::string* resultText = &result_;
  if (keep_) {
    resultText = &entries_.at(call.index).result;
  } else if (printTo_) {
    result_.clear();
  } else {
    return;
  }
  appendValueResult(*resultText, *call.service, results);
  print(call.depth, {"} = ", *resultText});
}

}  // namespace host::fw
