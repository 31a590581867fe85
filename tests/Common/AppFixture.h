// Runs the real images on a fresh hosted platform and reads back what crossed
// the firmware boundary.
#ifndef TESTS_COMMON_APP_FIXTURE_H_
#define TESTS_COMMON_APP_FIXTURE_H_

#include "Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace apps {

inline host::PlatformOptions Options(host::ShellMode shell = host::ShellMode::Shell20) {
  host::PlatformOptions options;
  options.volume = EFI_IMAGES_DIR;
  options.shell = shell;
  options.echoConsole = false;
  return options;
}

// The project's own test images, as FS0:.
inline host::PlatformOptions TestImageOptions(host::ShellMode shell = host::ShellMode::Shell20) {
  host::PlatformOptions options = Options(shell);
  options.volume = EFI_TEST_IMAGES_DIR;
  return options;
}

inline std::unique_ptr<host::Platform> MakePlatform(const host::PlatformOptions& options) {
  auto platform = host::Platform::create(options);
  EXPECT_TRUE(platform) << platform.error();
  return platform ? std::move(*platform) : nullptr;
}

// The text of every OutputString call, in order, whatever it returned.
inline std::vector<std::u16string> Writes(const host::Platform& platform) {
  std::vector<std::u16string> texts;
  for (const host::ConsoleWrite& write : platform.consoleWrites()) {
    texts.push_back(write.text);
  }
  return texts;
}

// What a probe image printed when `line` ran on `platform`, one OutputString
// call a line, for its test to compare line by line; the line must run and
// end with `status`.
inline std::vector<std::u16string> ProbeLines(host::Platform& platform, std::u16string_view line,
                                              EFI_STATUS status = EFI_SUCCESS) {
  const auto ran = platform.runCommandLine(line);
  if (!ran) {
    ADD_FAILURE() << "the line did not run: " << ran.error();
  } else {
    EXPECT_EQ(*ran, status) << "the status of the line";
  }
  return Writes(platform);
}

// An image that ended gave back every pool block it took, and called no
// service that the platform does not implement.
inline void ExpectCleanRun(const host::Platform& platform) {
  EXPECT_TRUE(platform.outstandingPool().empty()) << platform.outstandingPool().size() << " pool blocks leaked";
  for (const host::TraceEntry& entry : platform.trace()) {
    EXPECT_TRUE(entry.implemented) << "called the stub " << entry.service;
  }
}

}  // namespace apps

#endif
