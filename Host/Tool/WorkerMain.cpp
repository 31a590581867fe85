// uefi-host-worker-ia32 and -x64: runs one command line for the uefi-host supervisor, in a
// process of its own that it confines before the first image instruction.
// It reads its job from kJobFd, names what runs in the page on kPageFd and
// writes its report to kReportFd as its last act.
#include "Isolation/Confinement.h"
#include "Isolation/Containment.h"
#include "Isolation/Descriptors.h"
#include "Platform.h"
#include "Shell/CommandLine.h"
#include "Supervisor/Message.h"
#include "Supervisor/WorkerChannels.h"
#include "Support/Describe.h"
#include "Support/Utf.h"
#include "Tool/Arguments.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using host::supervisor::Job;
using host::supervisor::Report;

constexpr int kSucceeded = 0;
constexpr int kFailedStatus = 1;
constexpr int kCannotRun = host::supervisor::kExitCannotRun;
constexpr int kNotFound = host::supervisor::kExitNotFound;

// Where the line came from, "line 3 of standard input", when the supervisor said.
std::string gWhere;

void complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s%s\n", gWhere.empty() ? "" : (gWhere + ": ").c_str(), message.c_str());
}

// The command's name for messages: its first word, or the whole line when
// that does not split. The rest of the line is not split again here.
std::string commandName(const std::u16string& line) {
  const auto words = host::shell::splitLine(line, 1);
  return words && words->size() > 0 ? host::toUtf8(words->word(0)) : host::toUtf8(line);
}

std::vector<std::byte> readAll(int fd) {
  std::vector<std::byte> bytes;
  std::byte buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

void writeAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the supervisor is gone: nobody is left to tell
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
}

void copyName(std::string_view name, char (&into)[host::supervisor::kNameBytes]) {
  const std::size_t length = std::min(name.size(), sizeof into - 1);
  std::memcpy(into, name.data(), length);
  into[length] = '\0';
}

bool prefaceSent = false;

// Says the notes first, before any image instruction can run and say more.
void sendPreface(std::vector<std::string> notes) {
  writeAll(host::supervisor::kReportFd, host::supervisor::encode(host::supervisor::Preface{std::move(notes)}));
  prefaceSent = true;
}

// Hands the report over and ends without running anything more of this process.
[[noreturn]] void finish(Report report) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!prefaceSent) sendPreface({});
  writeAll(host::supervisor::kReportFd, host::supervisor::encode(report));
  _exit(0);
}

// Runs the line: the exit status it leaves, and the command's status.
std::pair<int, EFI_STATUS> runLine(host::Platform& platform, const std::u16string& line) {
  const auto status = platform.runCommandLine(line);
  if (!status) {
    complain(status.error());
    return {kCannotRun, EFI_INVALID_PARAMETER};
  }
  if (const auto& notFound = platform.commandNotFound()) {
    complain(*notFound);
    return {kNotFound, *status};
  }
  if (*status == EFI_SUCCESS) return {kSucceeded, *status};
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s: %s\n", commandName(line).c_str(), host::statusText(*status).c_str());
  return {kFailedStatus, *status};
}

}  // namespace

int main(int argc, char** argv) {
  // A worker outlives no supervisor.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return kCannotRun;

  Report report;
  report.exitCode = kCannotRun;
  const auto request = host::tool::parseArguments(std::span<const char* const>(argv + 1, argc - 1));
  // What the supervisor failed to close would reach confined image code. Unconfined, image code reaches
  // everything anyway, and what runs the worker then (a debugger, valgrind) may hold descriptors of its own.
  constexpr int kGiven[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, host::supervisor::kJobFd,
                            host::supervisor::kReportFd, host::supervisor::kPageFd};
  const bool confined = !request || request->sandbox;
  if (const auto only = confined ? host::isolation::holdsOnly(kGiven) : std::expected<void, std::string>(); !only) {
    complain(only.error() + ": it does not run");
    finish(std::move(report));
  }
  auto job = host::supervisor::decodeJob(readAll(host::supervisor::kJobFd));
  close(host::supervisor::kJobFd);
  if (job) report.token = job->token;
  void* mapped = mmap(nullptr, sizeof(host::supervisor::SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED,
                      host::supervisor::kPageFd, 0);
  close(host::supervisor::kPageFd);
  if (!job || mapped == MAP_FAILED) {
    complain(job ? std::string("the worker cannot map its page: ") + std::strerror(errno) : "the worker got " + job.error());
    finish(std::move(report));
  }
  auto& page = *static_cast<host::supervisor::SharedPage*>(mapped);
  // From here on everything this worker writes goes through the page, in order, and the supervisor writes it out.
  if (std::FILE* out = host::openRingStream(page.output, host::OutputStream::Out)) stdout = out;
  if (std::FILE* err = host::openRingStream(page.output, host::OutputStream::Err)) stderr = err;
  // Until the command has run, what this worker hands on is what it was given.
  report.carry = job->carry;
  report.keysRead = job->keysRead;
  gWhere = job->where;

  if (!request) {
    complain(request.error());
    finish(std::move(report));
  }
  const auto line = host::fromUtf8(job->commandLine);
  if (!line) {
    copyName(job->commandLine, page.command);
    complain("the command line is not UTF-8: " + line.error());
    finish(std::move(report));
  }
  copyName(commandName(*line), page.command);
  host::PlatformOptions options = request->platform;
  options.outputRing = &page.output;
  // Keys typed on the terminal, which the supervisor carries only when --keys gave none.
  if (page.keys.source.load(std::memory_order_acquire) != host::KeyRing::kNoTerminal) options.typedKeys = &page.keys;
  // A command found nowhere is one line on stderr and its own exit status, as a Unix shell makes it.
  options.unknownCommandToCaller = true;
  // The variables as the worker before left them, none on the run's first line without a --variables
  // file; the shell as the line before left it, none on the first.
  if (!job->carry.variables.empty()) options.variables = job->carry.variables;
  if (!job->carry.shell.empty()) options.shellState = job->carry.shell;
  // The keys go on where the command before left them.
  const std::size_t keysBefore = std::min<std::size_t>(job->keysRead, options.keys.size());
  options.keys.erase(options.keys.begin(), options.keys.begin() + static_cast<std::ptrdiff_t>(keysBefore));
  auto platform = host::Platform::create(options);
  if (!platform) {
    complain(platform.error());
    finish(std::move(report));
  }

  host::isolation::prepareGuard();
  host::isolation::publishRunningImageTo(page.running);
  host::isolation::beforeFirstImage(
      [] { writeAll(host::supervisor::kReportFd, std::span(&host::supervisor::kImageCodeStarted, 1)); });
  std::vector<std::string> notes;
  if (request->sandbox) {
    notes = host::isolation::confine(
        {request->platform.volume, !request->platform.readOnlyVolume, request->platform.poolLimit,
         (*platform)->reservedAddressSpace()});
  }
  sendPreface(std::move(notes));
  const auto [exit, status] = runLine(**platform, *line);
  (*platform)->settleConsoles();
  report.carry = {(*platform)->variables(host::Platform::Variables::All), (*platform)->shellState()};
  report.exitCode = exit;
  // Its 32-bit code, the error bit at bit 31, whichever width this worker is.
  report.commandStatus = static_cast<std::uint32_t>((status & 0x7FFFFFFF) | (EFI_ERROR(status) ? 0x80000000U : 0U));
  report.keysRead = static_cast<std::uint32_t>(keysBefore + (*platform)->keysRead());
  report.endsRun = (*platform)->ended();
  finish(std::move(report));
}
