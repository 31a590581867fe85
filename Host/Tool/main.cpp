// uefi-host: runs command lines against the hosted platform.
#include "Platform.h"
#include "Shell/CommandLine.h"
#include "Support/Describe.h"
#include "Support/Utf.h"
#include "Tool/Arguments.h"

#include <cstdio>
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

// Runs one line; the exit status it leaves, or nothing when it could not run
// (already reported).
std::optional<int> runLine(host::Platform& platform, const std::string& text) {
  const auto line = host::fromUtf8(text);
  if (!line) {
    complain("the command line is not UTF-8: " + line.error());
    return std::nullopt;
  }
  const auto status = platform.runCommandLine(*line);
  if (!status) {
    complain(status.error());
    return std::nullopt;
  }
  if (*status == EFI_SUCCESS) return kSucceeded;
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s: %s\n", commandName(*line).c_str(), host::statusText(*status).c_str());
  return kFailedStatus;
}

// Lines of standard input without their line endings.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { std::free(buffer_); }

  std::optional<std::string> next() {
    const ssize_t length = getline(&buffer_, &capacity_, stdin);
    if (length < 0) return std::nullopt;
    std::string text(buffer_, static_cast<std::size_t>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  char* buffer_ = nullptr;  // getline's, grown by it
  std::size_t capacity_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const auto request = host::tool::parseArguments(std::span<const char* const>(argv + 1, argc - 1));
  if (!request) return complain(request.error());
  if (request->help) {
    std::fputs(host::tool::usage().c_str(), stdout);
    return kSucceeded;
  }
  auto platform = host::Platform::create(request->platform);
  if (!platform) return complain(platform.error());

  if (request->commandLine) {
    const auto exit = runLine(**platform, *request->commandLine);
    return exit ? *exit : kCannotRun;
  }
  int exit = kSucceeded;
  LineReader lines;
  while (const auto text = lines.next()) {
    if (text->empty()) continue;
    const auto lineExit = runLine(**platform, *text);
    if (!lineExit) return kCannotRun;
    exit = *lineExit;
  }
  return exit;
}
