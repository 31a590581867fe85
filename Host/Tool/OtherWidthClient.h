// A line worker's runner for images of another width (Shell/OtherWidth.h):
// it asks the supervisor on the report pipe, waits for the answer on the job
// pipe, and takes into its own platform what the image changed that the
// calling shell sees (its variables, environment, aliases and current
// directory, the keys it read). The job pipe carries framed messages: the
// job first, then one answer for each request.
#ifndef HOST_TOOL_OTHER_WIDTH_CLIENT_H_
#define HOST_TOOL_OTHER_WIDTH_CLIENT_H_

#include "Platform.h"
#include "Shell/OtherWidth.h"
#include "Supervisor/Message.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace host::tool {

// The next framed message on the job pipe; the error says why there is none.
std::expected<std::vector<std::byte>, std::string> readFrame(int fd);

class OtherWidthClient {
 public:
  // `keysBefore` are the run's keys that the lines before read, as the job said.
  OtherWidthClient(Platform& platform, int jobFd, std::uint64_t token, std::size_t keysBefore)
      : platform_(&platform), jobFd_(jobFd), token_(token), keysBefore_(keysBefore) {}

  std::expected<shell::OtherWidthOutcome, std::string> operator()(const shell::OtherWidthImage& image) const;

 private:
  Platform* platform_;
  int jobFd_;
  std::uint64_t token_;
  std::size_t keysBefore_;
};

// Runs an image job in this line worker's platform: the report's command status and what it captured.
struct ImageJobEnd {
  std::expected<EFI_STATUS, std::string> status;
  supervisor::Captured captured;
};
ImageJobEnd runImageJob(Platform& platform, const supervisor::ImageJob& job);

}  // namespace host::tool

#endif
