/*
 * Holds a run's screen in a memory file, a header followed by 32-bit pixels, and turns it into a
 * PNG file on request. create() opens the PNG file before make() builds the memory file, so an
 * unwritable path fails before any screen exists. The finished object owns both descriptors and
 * the mapping until it is destroyed. What is drawn through the memory file's descriptor reaches
 * writePng() by the shared mapping alone.
 */
#include "Supervisor/Screen.h"

#include "Support/Png.h"
#include "Support/SharedScreen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>
#include <span>
#include <utility>

namespace host::supervisor {
namespace {

// Above the descriptors a worker is given, as the supervisor keeps its own.
constexpr int kLowestOwnFd = 10;

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<Screen, std::string> Screen::create(fw::GraphicsMode start, const std::filesystem::path& file) {
  const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (opened < 0) return std::unexpected("--screenshot: cannot write " + file.string() + ": " + std::strerror(errno));
  const int output = fcntl(opened, F_DUPFD_CLOEXEC, kLowestOwnFd);
  close(opened);
  if (output < 0) return std::unexpected(failure("cannot place the screenshot's file"));
  auto screen = make(start);
  if (!screen) {
    // No Screen owns this descriptor yet, so it is closed by hand.
    close(output);
    return std::unexpected(screen.error());
  }
  auto [fd, mapped, bytes] = *screen;
  return Screen(fd, mapped, bytes, output, file.string());
}

std::expected<std::tuple<int, void*, std::size_t>, std::string> Screen::make(fw::GraphicsMode start) {
  const fw::GraphicsModes offered = fw::graphicsModes(start);
  // Sized from all the modes offered, not from `start` alone, as the mapping keeps this size for
  // good.
  const std::size_t bytes = kSharedScreenHeaderBytes + fw::framebufferBytes(offered.modes);
  const int made = memfd_create("uefi-host-screen", MFD_CLOEXEC);
  if (made < 0) return std::unexpected(failure("cannot make the screen"));
  const int fd = fcntl(made, F_DUPFD_CLOEXEC, kLowestOwnFd);
  close(made);
  // Growing the new file fills it with zeros, which are the black pixels, so only the header is
  // written below.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    const std::string why = failure("cannot size the screen");
    if (fd >= 0) close(fd);
    return std::unexpected(why);
  }
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    // Taken before close(), which may change errno.
    const std::string why = failure("cannot map the screen");
    close(fd);
    return std::unexpected(why);
  }
  *static_cast<SharedScreenHeader*>(mapped) = SharedScreenHeader{offered.start, start.width, start.height, start.width};
  return std::tuple(fd, mapped, bytes);
}

// The source keeps -1 and null, so its destructor releases nothing; its size is read only beside a
// mapping.
Screen::Screen(Screen&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      bytes_(other.bytes_),
      file_(std::exchange(other.file_, -1)),
      name_(std::move(other.name_)) {}

Screen::~Screen() {
  if (mapped_) munmap(mapped_, bytes_);
  if (fd_ >= 0) close(fd_);
  if (file_ >= 0) close(file_);
}

std::expected<void, std::string> Screen::writePng() const {
  SharedScreenHeader header;
  // Copied once, so that the checks and the encoder see the same values.
  std::memcpy(&header, mapped_, sizeof header);
  const auto* pixels =
      reinterpret_cast<const std::uint32_t*>(static_cast<const std::byte*>(mapped_) + kSharedScreenHeaderBytes);
  const std::size_t count = (bytes_ - kSharedScreenHeaderBytes) / sizeof(std::uint32_t);
  // The product is taken as size_t and must fit the mapping: 640x480 needs 307200 pixels.
  if (header.width == 0 || header.height == 0 || header.width > fw::kMaxGraphicsSide ||
      header.height > fw::kMaxGraphicsSide || header.pixelsPerScanLine != header.width ||
      std::size_t{header.width} * header.height > count) {
    return std::unexpected("the screen the last command left is in no mode it offers (" + std::to_string(header.width) +
                           "x" + std::to_string(header.height) + ")");
  }
  // Encoded before the file is emptied, so a failure here leaves an earlier picture intact.
  const auto png = encodePng(header.width, header.height, header.width, std::span(pixels, count));
  if (!png) return std::unexpected(png.error());
  // The file whole each time, whatever was written before.
  if (ftruncate(file_, 0) != 0) return std::unexpected(failure(("cannot write the screenshot " + name_).c_str()));
  // Offsets are explicit, so a second call starts at 0 again; after a short write of 60 bytes the
  // next begins at 60.
  for (std::size_t at = 0; at < png->size();) {
    const ssize_t wrote = pwrite(file_, png->data() + at, png->size() - at, static_cast<off_t>(at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return std::unexpected(failure(("cannot write the screenshot " + name_).c_str()));
    at += static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace host::supervisor
