// uefi-host-worker-ia32 and -x64: started once by the uefi-host supervisor as
// the ready worker of its width, which builds and confines all that is the
// same for every line and then forks a line worker for each command line,
// never running image code itself. A line worker takes back what only the
// ready worker may do, reads its job, names what runs in the shared page and
// writes its report to kReportFd as its last act; nothing it does reaches
// the next one.
#include "Isolation/Confinement.h"
#include "Isolation/Containment.h"
#include "Isolation/Descriptors.h"
#include "Platform.h"
#include "Shell/CommandLine.h"
#include "Supervisor/Message.h"
#include "Supervisor/WorkerChannels.h"
#include "Supervisor/WorkerFork.h"
#include "Support/Describe.h"
#include "Support/Utf.h"
#include "Tool/Arguments.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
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

// The status `exit N` gave the run, when it ended the shell with one a process can exit with.
std::optional<std::uint8_t> runExitStatus(const host::Platform& platform) {
  const auto status = platform.exitStatus();
  if (!status || *status > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*status);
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
  // `exit N` says how the run ends: nothing failed.
  if (*status == EFI_SUCCESS || runExitStatus(platform)) return {kSucceeded, *status};
  std::fflush(stdout);
  std::fprintf(stderr, "uefi-host: %s: %s\n", commandName(line).c_str(), host::statusText(*status).c_str());
  return {kFailedStatus, *status};
}

}  // namespace

int main(int argc, char** argv) {
  // What is the same for every line is done once, here, and each line worker
  // has it from its fork: the run's options read, the page mapped, the
  // platform built as no line has touched it, the guard set up, and the
  // confinement they all run under.
  const auto request = host::tool::parseArguments(std::span<const char* const>(argv + 1, argc - 1));
  // What the supervisor failed to close would reach every line worker. Unconfined, image code may open
  // anything anyway: a run under a tool that keeps descriptors of its own (valgrind) is one.
  // The shared screen too, when the run keeps one: the options say, as they told the supervisor.
  const bool screen = request && request->screenshot;
  std::vector<int> readyGiven{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, host::supervisor::kPageFd,
                              host::supervisor::kControlFd};
  if (screen) readyGiven.push_back(host::supervisor::kScreenFd);
  // And the disk images the supervisor opened, one number each.
  const std::size_t disks = request ? request->platform.disks.size() : 0;
  for (std::size_t disk = 0; disk < disks; ++disk) {
    readyGiven.push_back(host::supervisor::kFirstDiskFd + static_cast<int>(disk));
  }
  if (const auto only =
          !request || request->sandbox ? host::isolation::holdsOnly(readyGiven) : std::expected<void, std::string>();
      !only) {
    complain(only.error() + ": it does not run");
    return kCannotRun;
  }
  void* mapped = mmap(nullptr, sizeof(host::supervisor::SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED,
                      host::supervisor::kPageFd, 0);
  const std::string unmapped =
      mapped == MAP_FAILED ? std::string("the worker cannot map its page: ") + std::strerror(errno) : "";
  close(host::supervisor::kPageFd);
  // The report's number held by the null device until a line worker puts its report there, so that
  // nothing the platform opens (its volume folder) lands where that report goes.
  if (dup3(STDIN_FILENO, host::supervisor::kReportFd, O_CLOEXEC) != host::supervisor::kReportFd) {
    complain(std::string("the worker cannot hold its report's descriptor: ") + std::strerror(errno));
    return kCannotRun;
  }
  auto* page = mapped == MAP_FAILED ? nullptr : static_cast<host::supervisor::SharedPage*>(mapped);
  using Built = std::expected<std::unique_ptr<host::Platform>, std::string>;
  Built platform = std::unexpected(!request ? request.error() : unmapped);
  if (request && page) {
    host::PlatformOptions options = request->platform;
    options.outputRing = &page->output;
    // Keys typed on the terminal, which the supervisor carries only when --keys gave none; it says so for
    // the run before the ready worker starts.
    if (page->keys.source.load(std::memory_order_acquire) != host::KeyRing::kNoTerminal)
      options.typedKeys = &page->keys;
    // A command found nowhere is one line on stderr and its own exit status, as a Unix shell makes it.
    options.unknownCommandToCaller = true;
    if (screen) options.screen.screenFd = host::supervisor::kScreenFd;
    for (std::size_t disk = 0; disk < disks; ++disk) {
      options.disks[disk].fd = host::supervisor::kFirstDiskFd + static_cast<int>(disk);
    }
    platform = host::Platform::create(options);
  }
  if (screen) close(host::supervisor::kScreenFd);  // mapped where image code finds the framebuffer, if at all
  // What the platform hands on as built, to know a line that starts from it.
  const host::supervisor::Carry built =
      platform
          ? host::supervisor::Carry{(*platform)->variables(host::Platform::Variables::All), (*platform)->shellState()}
          : host::supervisor::Carry{};
  host::isolation::prepareGuard();
  const bool sandbox = request && request->sandbox && platform;
  host::isolation::ReadyConfinement confined;
  if (sandbox) {
    confined = host::isolation::confineReadyWorker({request->platform.volume, !request->platform.readOnlyVolume,
                                                    request->platform.poolLimit, (*platform)->reservedAddressSpace()});
  }
  const auto jobFd = host::supervisor::serveForks();
  if (!jobFd) return kSucceeded;
  if (sandbox) host::isolation::confineLineWorker(confined);

  Report report;
  report.exitCode = kCannotRun;
  auto job = host::supervisor::decodeJob(readAll(*jobFd));
  close(*jobFd);
  if (job) report.token = job->token;
  if (!job || !page) {
    complain(job ? unmapped : "the worker got " + job.error());
    finish(std::move(report));
  }
  // From here on everything this worker writes goes through the page, in order, and the supervisor writes it out.
  if (std::FILE* out = host::openRingStream(page->output, host::OutputStream::Out)) stdout = out;
  if (std::FILE* err = host::openRingStream(page->output, host::OutputStream::Err)) stderr = err;
  // Until the command has run, what this worker hands on is what it was given.
  report.carry = job->carry;
  report.keysRead = job->keysRead;
  gWhere = job->where;

  const auto line = host::fromUtf8(job->commandLine);
  if (!line) {
    copyName(job->commandLine, page->command);
    complain("the command line is not UTF-8: " + line.error());
    finish(std::move(report));
  }
  copyName(commandName(*line), page->command);
  if (!platform) {
    complain(platform.error());
    finish(std::move(report));
  }
  // The variables as the worker before left them, none on the run's first line without a --variables
  // file; the shell as the line before left it, none on the first; the keys from where it left them.
  // What is as the platform was built needs no reading.
  const auto given = [](const std::string& text, const std::string& asBuilt) {
    return text.empty() || text == asBuilt ? std::nullopt : std::optional(text);
  };
  const std::size_t keysBefore = std::min<std::size_t>(job->keysRead, request->platform.keys.size());
  if (const auto resumed = (*platform)->resume(given(job->carry.variables, built.variables),
                                               given(job->carry.shell, built.shell), keysBefore);
      !resumed) {
    complain(resumed.error());
    finish(std::move(report));
  }

  host::isolation::publishRunningImageTo(page->running);
  host::isolation::beforeFirstImage(
      [] { writeAll(host::supervisor::kReportFd, std::span(&host::supervisor::kImageCodeStarted, 1)); });
  // What the disks' tables have wrong is said once, as the confinement's notes are.
  auto notes = std::move(confined.notes);
  notes.insert(notes.end(), (*platform)->diskNotes().begin(), (*platform)->diskNotes().end());
  sendPreface(std::move(notes));
  const auto [exit, status] = runLine(**platform, *line);
  (*platform)->settleConsoles();
  report.carry = {(*platform)->variables(host::Platform::Variables::All), (*platform)->shellState()};
  report.exitCode = exit;
  // Its 32-bit code, the error bit at bit 31, whichever width this worker is.
  report.commandStatus = static_cast<std::uint32_t>((status & 0x7FFFFFFF) | (EFI_ERROR(status) ? 0x80000000U : 0U));
  report.keysRead = static_cast<std::uint32_t>(keysBefore + (*platform)->keysRead());
  report.endsRun = (*platform)->ended();
  report.exitStatus = runExitStatus(**platform);
  finish(std::move(report));
}
