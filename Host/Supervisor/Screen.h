// The screen the workers of one run share (Support/SharedScreen.h): made by
// the supervisor for --screenshot, handed to every worker, and written out as
// a PNG file once the run ends. Each line's worker starts where the last left
// it, mode and pixels, as a machine's screen stays from one command to the next.
#ifndef HOST_SUPERVISOR_SCREEN_H_
#define HOST_SUPERVISOR_SCREEN_H_

#include "Firmware/Graphics.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>

namespace host::supervisor {

class Screen {
 public:
  // Black, in the mode `start` of the modes the workers offer with it; the
  // PNG file is opened here, so that a run never ends with nowhere to write it.
  static std::expected<Screen, std::string> create(fw::GraphicsMode start, const std::filesystem::path& file);
  Screen(Screen&& other) noexcept;
  Screen& operator=(Screen&&) = delete;
  ~Screen();

  int fd() const { return fd_; }
  // The screen as the last worker left it, as PNG, into the file. Its
  // header is image code's to write: a mode it cannot be is refused.
  std::expected<void, std::string> writePng() const;

 private:
  // The memory file, its mapping and its size.
  static std::expected<std::tuple<int, void*, std::size_t>, std::string> make(fw::GraphicsMode start);
  Screen(int fd, void* mapped, std::size_t bytes, int file, std::string name)
      : fd_(fd), mapped_(mapped), bytes_(bytes), file_(file), name_(std::move(name)) {}

  int fd_;
  void* mapped_;
  std::size_t bytes_;
  int file_;
  std::string name_;
};

}  // namespace host::supervisor

#endif
