// The boot-service calls an image made itself, read back from the trace, and
// the rules its shell binding must keep whatever world it starts in.
#ifndef TESTS_APPS_BINDING_TRACE_H_
#define TESTS_APPS_BINDING_TRACE_H_

#include "Platform.h"
#include "Support/Describe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace apps {

struct BootCall {
  std::string service;  // "OpenProtocol", "CloseProtocol", "LocateProtocol", ...
  std::string arguments;
  std::optional<EFI_STATUS> status;
  bool beforeExecute;  // made before the image's first Execute

  // The value of "Key=" in the arguments as the trace writes it, empty when absent.
  std::string field(std::string_view key) const {
    const std::string start = std::string(key) + "=";
    for (std::size_t at = 0; (at = arguments.find(start, at)) != std::string::npos; at += start.size()) {
      if (at == 0 || arguments.compare(at - 2, 2, ", ") == 0) {
        const std::size_t value = at + start.size();
        return arguments.substr(value, arguments.find(',', value) - value);
      }
    }
    return {};
  }
};

// The boot-service calls of the Nth image run, without those of the images it started.
inline std::vector<BootCall> BootCallsOf(const host::Platform& platform, std::size_t run) {
  const auto trace = platform.trace();
  auto entry = trace.begin();
  for (std::size_t seen = 0; entry != trace.end(); ++entry) {
    if (entry->service == "Image.Entry" && seen++ == run) break;
  }
  EXPECT_NE(entry, trace.end()) << "image run " << run << " is not in the trace";
  if (entry == trace.end()) return {};
  const unsigned depth = entry->depth + 1;
  std::vector<BootCall> calls;
  bool executed = false;
  for (++entry; entry != trace.end() && entry->depth >= depth; ++entry) {
    if (entry->depth != depth) continue;
    if (entry->service.ends_with(".Execute")) executed = true;
    constexpr std::string_view kBoot = "BootServices.";
    if (entry->service.starts_with(kBoot)) {
      calls.push_back({entry->service.substr(kBoot.size()), entry->arguments, entry->status, !executed});
    }
  }
  return calls;
}

// What the shell binding and the start-up of the kit must keep in any world:
// - every CloseProtocol closes an open of the image's own (same handle, protocol, agent);
// - everything it opened is closed again before it ends;
// - of the EFI_SHELL_ENVIRONMENT2 instances opened while searching, at most
//   the one bound is still open when main calls Execute;
// - the argument protocols are taken from the image's own handle only.
inline void ExpectSoundBinding(const host::Platform& platform, std::size_t run) {
  const EFI_HANDLE image = platform.imageRuns()[run].image;
  const std::string self = host::pointer(image);
  SCOPED_TRACE(platform.imageRuns()[run].file + " " + self);
  std::multiset<std::pair<std::string, std::string>> open;  // handle, protocol
  bool checkedAtExecute = false;
  for (const BootCall& call : BootCallsOf(platform, run)) {
    const std::string protocol = call.field("Protocol");
    const auto key = std::pair(call.field("Handle"), protocol);
    if (!call.beforeExecute && !checkedAtExecute) {
      checkedAtExecute = true;
      const auto environments =
          std::ranges::count_if(open, [](const auto& held) { return held.second == "ShellEnvironment2"; });
      EXPECT_LE(environments, 1) << "mismatched environments were left open before main";
    }
    if (protocol == "ShellParameters" || protocol == "ShellInterface") {
      EXPECT_TRUE(call.service == "OpenProtocol" || call.service == "CloseProtocol") << call.arguments;
      EXPECT_EQ(call.field("Handle"), self) << call.service << ": " << call.arguments;
    }
    if (call.service == "OpenProtocol" && call.status == EFI_SUCCESS) {
      EXPECT_EQ(call.field("AgentHandle"), self) << call.arguments;
      open.insert(key);
    } else if (call.service == "CloseProtocol") {
      EXPECT_EQ(call.status, EFI_SUCCESS) << call.arguments;
      EXPECT_EQ(call.field("AgentHandle"), self) << call.arguments;
      EXPECT_TRUE(open.contains(key)) << "closes what it never opened: " << call.arguments;
      open.erase(key);  // every open of the agent on that handle and protocol
    }
  }
  for (const auto& [handle, protocol] : open) {
    ADD_FAILURE() << "left " << protocol << " on " << handle << " open";
  }
}

}  // namespace apps

#endif
