/*
 * Packs and unpacks the request a line worker makes for an image of another width, and the answer
 * to it. A request nests an encoded Job, an answer an encoded Report, so their own decoders check
 * those parts. findImageRequest is made for a stream still arriving: it reports nothing until the
 * frame is whole, then how many bytes to take off. framed puts the length before a finished
 * message.
 */
#include "Supervisor/ImageRequest.h"

#include "Supervisor/MessageCoding.h"

#include <cstring>

namespace host::supervisor {
namespace {

constexpr std::uint32_t kRequestMagic = 0x58484855;  // "UHHX"
constexpr std::uint32_t kAnswerMagic = 0x41484855;   // "UHHA"

}  // namespace

std::vector<std::byte> encode(const ImageRequest& request) {
  const std::vector<std::byte> job = encode(request.job);
  Writer writer(job.size() + 24);
  writer.word(kRequestMagic);
  // The length counts the body alone: token 8, machine 4, the job's own length 4, then the job. A
  // job of 100 bytes gives 116, and findImageRequest then reports a size of 8 + 116 = 124.
  writer.word(static_cast<std::uint32_t>(sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t) + job.size()));
  writer.wide(request.token);
  writer.word(request.machine);
  writer.bytes(job);
  return writer.take();
}

std::vector<std::byte> encode(const ImageAnswer& answer) {
  Writer writer;
  writer.word(kAnswerMagic);
  writer.text(answer.refusal);
  writer.word(answer.report ? 1 : 0);
  if (answer.report) writer.bytes(encode(*answer.report));
  return writer.take();
}

std::optional<FoundRequest> findImageRequest(std::span<const std::byte> bytes) {
  Reader head(bytes);
  const auto magic = head.word();
  if (!magic || *magic != kRequestMagic) return std::nullopt;
  const auto length = head.word();
  if (!length || head.rest().size() < *length) return std::nullopt;
  const std::size_t size = 2 * sizeof(std::uint32_t) + *length;
  // From here the frame is whole, so a failure still carries its size and the caller can step over
  // the broken request.
  const auto fail = [size](const std::string& why) {
    return FoundRequest{size, std::unexpected("a broken request for an image: " + why)};
  };
  // Reading stops at the frame's end: a bad length inside the body is an error and cannot take in
  // bytes that follow the request.
  Reader reader(head.rest().first(*length));
  ImageRequest request;
  const auto token = reader.wide();
  if (!token) return fail(token.error());
  request.token = *token;
  const auto machine = reader.word();
  if (!machine) return fail(machine.error());
  request.machine = *machine;
  const auto job = reader.bytes();
  if (!job) return fail(job.error());
  auto decoded = decodeJob(*job);
  if (!decoded) return fail(decoded.error());
  // decodeJob also accepts a plain command line, which must not come in by this way.
  if (!decoded->image) return fail("a job that is no image's");
  request.job = std::move(*decoded);
  if (!reader.done()) return fail("bytes after its end");
  return FoundRequest{size, std::move(request)};
}

std::expected<ImageAnswer, std::string> decodeImageAnswer(std::span<const std::byte> bytes) {
  Reader reader(bytes);
  const auto fail = [](const std::string& why) { return std::unexpected("a broken answer: " + why); };
  const auto magic = reader.word();
  if (!magic) return fail(magic.error());
  if (*magic != kAnswerMagic) return fail("it does not start as one");
  ImageAnswer answer;
  auto refusal = reader.text();
  if (!refusal) return fail(refusal.error());
  answer.refusal = std::move(*refusal);
  const auto reported = reader.word();
  if (!reported) return fail(reported.error());
  if (*reported > 1) return fail("its report's mark is " + std::to_string(*reported));
  if (*reported) {
    const auto report = reader.bytes();
    if (!report) return fail(report.error());
    auto decoded = decodeReport(*report);
    if (!decoded) return fail(decoded.error());
    answer.report = std::move(*decoded);
  }
  if (!reader.done()) return fail("bytes after its end");
  return answer;
}

std::vector<std::byte> framed(std::vector<std::byte> message) {
  // Taken before the insertion, so the prefix does not count itself: a message of 10 bytes becomes
  // 14, with 10 in front.
  const auto length = static_cast<std::uint32_t>(message.size());
  std::byte prefix[sizeof length];
  std::memcpy(prefix, &length, sizeof length);
  message.insert(message.begin(), prefix, prefix + sizeof length);
  return message;
}

}  // namespace host::supervisor
