// uefi-host: runs command lines against the hosted platform.
#include "Platform.h"
#include "Shell/CommandLine.h"
#include "Shell/Shell.h"
#include "Support/Describe.h"
#include "Support/Utf.h"
#include "Tool/Arguments.h"
#include "Tool/VariablesFile.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <expected>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailedStatus = 1;
constexpr int kCannotRun = 2;

int complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s\n", message.c_str());
  return kCannotRun;
}

// The command's name for messages: its first word, or the whole line when it does not split.
std::string commandName(const std::u16string& line) {
  const auto words = host::shell::splitCommandLine(line);
  return words && !words->empty() ? host::toUtf8(words->front()) : host::toUtf8(line);
}

// The exit status a command's outcome leaves, or nothing when it could not run (reported).
std::optional<int> exitFor(const std::expected<EFI_STATUS, std::string>& status, const std::string& name) {
  if (!status) {
    complain(status.error());
    return std::nullopt;
  }
  if (*status == EFI_SUCCESS) return kSucceeded;
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s: %s\n", name.c_str(), host::statusText(*status).c_str());
  return kFailedStatus;
}

// Runs one line; the exit status it leaves, or nothing when it could not run
// (already reported).
std::optional<int> runLine(host::Platform& platform, const std::string& text) {
  const auto line = host::fromUtf8(text);
  if (!line) {
    complain("the command line is not UTF-8: " + line.error());
    return std::nullopt;
  }
  return exitFor(platform.runCommandLine(*line), commandName(*line));
}

// Lines of standard input without their line endings, each of at most
// `maxBytes`: a longer one is refused before it is all in memory.
class LineReader {
 public:
  explicit LineReader(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // None at the end of the input.
  std::expected<std::optional<std::string>, std::string> next() {
    std::string line;
    ++number_;
    for (;;) {
      if (at_ == filled_) {
        filled_ = std::fread(buffer_.data(), 1, buffer_.size(), stdin);
        at_ = 0;
        if (filled_ == 0) return line.empty() ? std::nullopt : std::optional(std::move(line));
      }
      const char* start = buffer_.data() + at_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
      const std::size_t take = newline ? static_cast<std::size_t>(newline - start) : filled_ - at_;
      if (line.size() + take > maxBytes_) {
        return std::unexpected("line " + std::to_string(number_) + " of standard input is longer than " +
                               std::to_string(maxBytes_) + " bytes, more than any command line the shell takes");
      }
      line.append(start, take);
      at_ += take;
      if (newline) {
        ++at_;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
    }
  }

 private:
  std::size_t maxBytes_;
  std::size_t number_ = 0;
  std::array<char, 64 * 1024> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const auto request = host::tool::parseArguments(std::span<const char* const>(argv + 1, argc - 1));
  if (!request) return complain(request.error());
  if (request->help) {
    std::fputs(host::tool::usage().c_str(), stdout);
    return kSucceeded;
  }
  host::PlatformOptions options = request->platform;
  if (request->variablesFile) {
    auto kept = host::tool::readVariablesFile(*request->variablesFile);
    if (!kept) return complain(kept.error());
    options.variables = std::move(*kept);
  }
  auto platform = host::Platform::create(options);
  if (!platform) return complain(platform.error());
  // What NVRAM holds is kept after every command line, as a machine keeps it whenever it is set.
  const auto keepVariables = [&]() -> bool {
    if (!request->variablesFile) return true;
    const auto written = host::tool::writeVariablesFile(
        *request->variablesFile, (*platform)->variables(host::Platform::Variables::NonVolatile));
    if (!written) complain(written.error());
    return written.has_value();
  };

  int exit = kSucceeded;
  if (request->startup) {
    const auto startupExit = exitFor((*platform)->runStartupScript(), "startup.nsh");
    if (!keepVariables() || !startupExit) return kCannotRun;
    exit = *startupExit;
    if ((*platform)->ended()) return exit;
  }
  if (request->commandLine) {
    const auto lineExit = runLine(**platform, *request->commandLine);
    if (!keepVariables()) return kCannotRun;
    return lineExit ? *lineExit : kCannotRun;
  }
  // UTF-8 takes at most 3 bytes for each UTF-16 code unit.
  LineReader lines(3 * host::shell::kMaxCommandLineLength);
  for (;;) {
    const auto text = lines.next();
    if (!text) return complain(text.error());
    if (!*text) return exit;
    if ((*text)->empty()) continue;
    const auto lineExit = runLine(**platform, **text);
    if (!keepVariables() || !lineExit) return kCannotRun;
    exit = *lineExit;
    if ((*platform)->ended()) return exit;  // exit or reset: the shell reads no further line
  }
}
