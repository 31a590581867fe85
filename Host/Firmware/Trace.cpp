#include "Firmware/Trace.h"

#include "Support/Describe.h"

namespace host::fw {
namespace {

std::string resultText(EFI_STATUS status, const std::string& detail) {
  return detail.empty() ? statusText(status) : concat({statusText(status), ", ", detail});
}

}  // namespace

void Trace::print(unsigned depth, std::initializer_list<std::string_view> parts) {
  if (!printTo_) return;
  // Console text goes to stdout through stdio: flush it so both streams keep call order on a terminal.
  std::fflush(stdout);
  if (consoleMidLine_ && *consoleMidLine_) {
    std::fputc('\n', printTo_);
    *consoleMidLine_ = false;
  }
  std::fprintf(printTo_, "trace: %*s", static_cast<int>(2 * depth), "");
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), printTo_);
  std::fputc('\n', printTo_);
  std::fflush(printTo_);
}

void Trace::record(std::string service, std::string arguments, EFI_STATUS status, std::string detail) {
  if (!keep_) {
    if (printTo_) print(depth_, {service, "(", arguments, ") = ", resultText(status, detail)});
    return;
  }
  auto& entry = entries_.emplace_back(
      TraceEntry{depth_, std::move(service), std::move(arguments), resultText(status, detail), status});
  print(entry.depth, {entry.service, "(", entry.arguments, ") = ", entry.result});
}

void Trace::recordValue(std::string service, std::string arguments, std::string result) {
  if (!keep_) {
    if (printTo_) print(depth_, {service, "(", arguments, ") = ", result});
    return;
  }
  auto& entry = entries_.emplace_back(
      TraceEntry{depth_, std::move(service), std::move(arguments), std::move(result), std::nullopt});
  print(entry.depth, {entry.service, "(", entry.arguments, ") = ", entry.result});
}

void Trace::recordStub(std::string service, bool returnsStatus) {
  const std::string result = (returnsStatus ? statusText(EFI_UNSUPPORTED) : "0") + ", not provided by the platform";
  if (!keep_) return print(depth_, {service, "(...) = ", result});
  const auto status = returnsStatus ? std::optional(EFI_UNSUPPORTED) : std::nullopt;
  auto& entry = entries_.emplace_back(TraceEntry{depth_, std::move(service), "...", result, status, false});
  print(entry.depth, {entry.service, "(", entry.arguments, ") = ", entry.result});
}

Trace::OpenCall Trace::begin(std::string service, std::string arguments) {
  print(depth_, {service, "(", arguments, ") {"});
  const OpenCall call{entries_.size(), depth_++};
  if (keep_) {
    entries_.push_back(TraceEntry{call.depth, std::move(service), std::move(arguments), {}, {}});
    entries_.back().nested = true;
  }
  return call;
}

void Trace::end(OpenCall call, EFI_STATUS status, std::string detail) {
  // Calls begun inside a stopped image never end: they close with this one.
  depth_ = call.depth;
  if (!keep_) {
    if (printTo_) print(call.depth, {"} = ", resultText(status, detail)});
    return;
  }
  auto& entry = entries_.at(call.index);
  entry.status = status;
  entry.result = resultText(status, detail);
  print(entry.depth, {"} = ", entry.result});
}

void Trace::endValue(OpenCall call, std::string result) {
  depth_ = call.depth;
  if (!keep_) {
    if (printTo_) print(call.depth, {"} = ", result});
    return;
  }
  auto& entry = entries_.at(call.index);
  entry.result = std::move(result);
  print(entry.depth, {"} = ", entry.result});
}

}  // namespace host::fw
