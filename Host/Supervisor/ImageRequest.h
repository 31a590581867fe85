// What a line worker asks the supervisor for an image of another width that
// its shell meets inside a line, and the answer. The request goes on the
// line worker's report pipe after its preface (and the mark, if image code
// ran), framed as [magic][length][body]; the supervisor has a line worker of
// that width run the image job and answers on the job pipe, [length][body],
// as it frames the job itself. Image code can write a request as well as its shell, so the
// supervisor believes nothing in one beyond what it checks: a request is only
// ever a job for another line worker, as confined as the first.
#ifndef HOST_SUPERVISOR_IMAGE_REQUEST_H_
#define HOST_SUPERVISOR_IMAGE_REQUEST_H_

#include "Supervisor/Message.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::supervisor {

struct ImageRequest {
  std::uint64_t token = 0;    // the asking line worker's job's
  std::uint32_t machine = 0;  // the image's, as its headers give it
  Job job;                    // an image job, with the calling shell's carried state and the keys read so far
};

struct ImageAnswer {
  // Why no line worker ran the image, one line for the calling shell to report; empty when one did.
  std::string refusal;
  // What it reported, when it ended with a report; none when it was stopped (what became of it was said).
  std::optional<Report> report;
};

std::vector<std::byte> encode(const ImageRequest& request);
std::vector<std::byte> encode(const ImageAnswer& answer);

// The request that starts `bytes`, once it is whole: the bytes it takes, and
// it or why it is none. None while it is not whole, and when the bytes do
// not start as a request at all (the report, or image code's own words).
struct FoundRequest {
  std::size_t size;
  std::expected<ImageRequest, std::string> request;
};
std::optional<FoundRequest> findImageRequest(std::span<const std::byte> bytes);

std::expected<ImageAnswer, std::string> decodeImageAnswer(std::span<const std::byte> bytes);

// A job or an answer on the job pipe: its length first.
std::vector<std::byte> framed(std::vector<std::byte> message);
// Far past any job (a command line of the shell's longest, the carried state, a pipe's bytes).
inline constexpr std::uint32_t kMaxFrameBytes = 64u << 20;
// The most a request may take, well inside what the supervisor reads of a line worker's words before it
// takes it for a flood (16 MiB).
inline constexpr std::size_t kMaxRequestBytes = 12u << 20;

}  // namespace host::supervisor

#endif
