/*
 * Hands an image to a worker of another width and runs such images when this worker is the one
 * handed them. The client packs the image, the platform's variables and shell state into one
 * request, writes it to the report pipe and waits in readFrame for the answer on the job pipe.
 * What the answer's report carries is merged into the platform before the outcome is returned.
 * runImageJob is the receiving end: it unpacks the same job fields, runs the image and returns its
 * status with the captured output.
 */
#include "Tool/OtherWidthClient.h"

#include "Supervisor/ImageRequest.h"
#include "Supervisor/WorkerChannels.h"
#include "Support/Utf.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host::tool {
namespace {

// The pipe does not block (image code that reads it must not hang on it): an empty one is waited for by
// sleeping, a little longer each time, up to a millisecond.
std::expected<void, std::string> readExactly(int fd, std::byte* into, std::size_t size) {
  // Grows while the pipe stays empty: 20, 40, 80, 160, 320 and 640 microseconds, then 1000,
  // because 1280 is cut to the limit.
  long pause = 20'000;  // nanoseconds
  while (size > 0) {
    const ssize_t got = read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      const timespec wait{0, pause};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
      pause = std::min(2 * pause, 1'000'000L);
      continue;
    }
    // The pipe is no longer empty, so the next wait starts short again. The assignment leaves
    // errno as read set it, which the next line needs.
    pause = 20'000;
    if (got < 0) return std::unexpected(std::string("cannot read the job pipe: ") + std::strerror(errno));
    // Zero means that no writer holds the pipe open any more; an empty pipe with a writer gives
    // EAGAIN instead. Waiting longer could not complete the message.
    if (got == 0) return std::unexpected("the job pipe ended early");
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

// Loops because write may take only part of the bytes. Only an interruption is retried; on false,
// some of the bytes may already be in the pipe.
bool writeAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

// A 32-bit status code of either width (the error bit at bit 31) as this width's EFI_STATUS.
EFI_STATUS fromCode(std::uint32_t code) { return (code & 0x7FFFFFFFu) | ((code & 0x80000000u) ? MAX_BIT : 0); }

// runImageJob unpacks these bits into a shell::Capture again, so a stream added here must be added
// there too.
constexpr std::uint32_t captureBits(const shell::Capture& capture) {
  return (capture.consoleOut ? supervisor::kCapturedConsoleOut : 0) |
         (capture.consoleErr ? supervisor::kCapturedConsoleErr : 0) |
         (capture.streamOut ? supervisor::kCapturedStreamOut : 0) |
         (capture.streamErr ? supervisor::kCapturedStreamErr : 0);
}

}  // namespace

// A frame is a 32-bit length in the machine's own byte order, then that many bytes. Both must be
// read in full, or the next call would take payload for a length. A length of zero gives an empty
// vector.
std::expected<std::vector<std::byte>, std::string> readFrame(int fd) {
  std::uint32_t length = 0;
  if (auto got = readExactly(fd, reinterpret_cast<std::byte*>(&length), sizeof length); !got) {
    return std::unexpected(got.error());
  }
  // Tested before the vector is allocated, since a 32-bit length could ask for almost 4 GiB.
  if (length > supervisor::kMaxFrameBytes) return std::unexpected("a message of " + std::to_string(length) + " bytes");
  std::vector<std::byte> bytes(length);
  if (auto got = readExactly(fd, bytes.data(), bytes.size()); !got) return std::unexpected(got.error());
  return bytes;
}

std::expected<shell::OtherWidthOutcome, std::string> OtherWidthClient::operator()(
    const shell::OtherWidthImage& image) const {
  // Counted from the start of the run: with 5 keys read by earlier lines and 3 by this platform,
  // the job starts at 8.
  const std::size_t keysBefore = keysBefore_ + platform_->keysRead();
  supervisor::ImageRequest request{
      token_, image.machine,
      supervisor::Job{image.name,
                      {platform_->variables(Platform::Variables::All), platform_->shellState()},
                      static_cast<std::uint32_t>(keysBefore),
                      0,
                      "",
                      supervisor::ImageJob{toUtf8(image.file), image.arguments, image.loadOptions, image.input,
                                           captureBits(image.capture)}}};
  // What this worker wrote before it asked is on its way already: the page's ring is written in order.
  std::fflush(stdout);
  std::fflush(stderr);
  const std::vector<std::byte> bytes = supervisor::encode(request);
  // Tested before the first byte is written, so a request that is too large leaves nothing in the
  // pipe and no answer to wait for.
  if (bytes.size() > supervisor::kMaxRequestBytes) {
    return std::unexpected(image.refusal + "; its command line, input and state take more than " +
                           std::to_string(supervisor::kMaxRequestBytes >> 20) +
                           " MiB, more than is handed to a worker of the other width");
  }
  if (!writeAll(supervisor::kReportFd, bytes)) {
    return std::unexpected(image.name + ": the supervisor is gone");
  }
  const auto answerBytes = readFrame(jobFd_);
  if (!answerBytes) return std::unexpected(image.name + ": no answer from the supervisor: " + answerBytes.error());
  auto answer = supervisor::decodeImageAnswer(*answerBytes);
  if (!answer) return std::unexpected(image.name + ": " + answer.error());
  // The image was not run: the caller's own refusal text comes first, then the supervisor's
  // reason.
  if (!answer->refusal.empty()) return std::unexpected(image.refusal + "; " + answer->refusal);
  // Stopped, and said so: nothing it changed is taken.
  if (!answer->report) return shell::OtherWidthOutcome{EFI_ABORTED, {}};
  const supervisor::Report& report = *answer->report;
  // The report counts from the start of the run as well: 10 against a start of 8 means 2 keys for
  // this platform to take. The comparison keeps the unsigned subtraction from wrapping when the
  // report's count is lower.
  const std::size_t read = report.keysRead > keysBefore ? report.keysRead - keysBefore : 0;
  if (const auto taken = platform_->absorb(report.carry.variables, report.carry.shell, read); !taken) {
    return std::unexpected(image.name + ": " + taken.error());
  }
  const supervisor::Captured& captured = report.captured;
  // The status crosses as 32 bits, so fromCode moves the error bit to this width's top bit:
  // 0x80000015 becomes 0x8000000000000015 in a 64-bit worker.
  return shell::OtherWidthOutcome{fromCode(report.commandStatus),
                                  {captured.consoleOut, captured.consoleErr, captured.streamOut, captured.streamErr}};
}

ImageJobEnd runImageJob(Platform& platform, const supervisor::ImageJob& job) {
  const auto file = fromUtf8(job.file);
  // Ends the job before the platform is touched, with nothing captured.
  if (!file) return {std::unexpected("the image job's file is not UTF-8: " + file.error()), {}};
  const shell::HandedImage image{*file, job.arguments, job.loadOptions, job.input,
                                 shell::Capture{(job.captured & supervisor::kCapturedConsoleOut) != 0,
                                                (job.captured & supervisor::kCapturedConsoleErr) != 0,
                                                (job.captured & supervisor::kCapturedStreamOut) != 0,
                                                (job.captured & supervisor::kCapturedStreamErr) != 0}};
  shell::Captured captured;
  // Fills `captured` by reference, so it has to finish before the strings are moved out below.
  // They are returned whether the status is a value or an error.
  auto status = platform.runHandedImage(image, captured);
  return {std::move(status),
          {std::move(captured.consoleOut), std::move(captured.consoleErr), std::move(captured.streamOut),
           std::move(captured.streamErr)}};
}

}  // namespace host::tool
