#include "Support/OutputRing.h"

#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace host {
namespace {

constexpr std::uint32_t kStreamBit = 1u << 31;
// How long a worker whose ring is full waits before it looks again: the
// supervisor takes what is there whenever it looks, every few milliseconds.
constexpr long kFullWaitNanoseconds = 200'000;

// Copies into and out of the ring at a count, across its end where it falls there.
void copyIn(OutputRing& ring, std::uint32_t at, const void* from, std::size_t length) {
  const std::uint32_t offset = at % OutputRing::kBytes;
  const std::size_t first = std::min<std::size_t>(length, OutputRing::kBytes - offset);
  std::memcpy(ring.bytes + offset, from, first);
  std::memcpy(ring.bytes, static_cast<const char*>(from) + first, length - first);
}

void copyOut(const OutputRing& ring, std::uint32_t at, void* into, std::size_t length) {
  const std::uint32_t offset = at % OutputRing::kBytes;
  const std::size_t first = std::min<std::size_t>(length, OutputRing::kBytes - offset);
  std::memcpy(into, ring.bytes + offset, first);
  std::memcpy(static_cast<char*>(into) + first, ring.bytes, length - first);
}

// Writes the pieces whole; false when the stream cannot take them.
bool writeWhole(int fd, std::span<iovec> pieces) {
  while (!pieces.empty()) {
    const ssize_t wrote = writev(fd, pieces.data(), static_cast<int>(std::min<std::size_t>(pieces.size(), IOV_MAX)));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    auto left = static_cast<std::size_t>(wrote);
    while (!pieces.empty() && left >= pieces.front().iov_len) {
      left -= pieces.front().iov_len;
      pieces = pieces.subspan(1);
    }
    if (left != 0) {
      pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + left;
      pieces.front().iov_len -= left;
    }
  }
  return true;
}

}  // namespace

void OutputRing::append(OutputStream stream, std::span<const char> text) {
  while (!text.empty()) {
    const std::uint32_t at = head.load(std::memory_order_relaxed);
    const std::uint32_t used = at - tail.load(std::memory_order_acquire);
    const std::uint32_t free = used > kBytes ? 0 : kBytes - used;
    if (free <= kHeaderBytes) {
      const timespec pause{0, kFullWaitNanoseconds};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
      continue;
    }
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), free - kHeaderBytes));
    const std::uint32_t header = length | static_cast<std::uint32_t>(stream) << 31;
    copyIn(*this, at, &header, kHeaderBytes);
    copyIn(*this, at + kHeaderBytes, text.data(), length);
    head.store(at + kHeaderBytes + length, std::memory_order_release);
    text = text.subspan(length);
  }
}

OutputRingReader::Drained OutputRingReader::drain(int out, int err) {
  Drained drained;
  if (broken_) return drained;
  const std::uint32_t head = ring_.head.load(std::memory_order_acquire);
  if (head - taken_ > OutputRing::kBytes) {
    broken_ = true;
    return drained;
  }
  // One stream's consecutive records go out in one call; a record across the ring's end is two pieces.
  iovec pieces[2 * IOV_MAX];
  std::size_t count = 0;
  OutputStream current = OutputStream::Out;
  const auto flush = [&] {
    if (count == 0) return;
    drained.any = true;
    if (!drained.closed && !writeWhole(current == OutputStream::Out ? out : err, std::span(pieces, count)))
      drained.closed = current;
    count = 0;
  };
  std::uint32_t at = taken_;
  while (head - at >= OutputRing::kHeaderBytes) {
    std::uint32_t header;
    copyOut(ring_, at, &header, OutputRing::kHeaderBytes);
    const std::uint32_t length = header & ~kStreamBit;
    if (length > head - at - OutputRing::kHeaderBytes) {
      broken_ = true;
      break;
    }
    const auto stream = static_cast<OutputStream>(header >> 31);
    if (stream != current || count + 2 > std::size(pieces)) flush();
    current = stream;
    const std::uint32_t offset = (at + OutputRing::kHeaderBytes) % OutputRing::kBytes;
    const std::uint32_t first = std::min(length, OutputRing::kBytes - offset);
    if (first != 0) pieces[count++] = {ring_.bytes + offset, first};
    if (length != first) pieces[count++] = {ring_.bytes, length - first};
    at += OutputRing::kHeaderBytes + length;
  }
  flush();
  taken_ = at;
  ring_.tail.store(taken_, std::memory_order_release);
  return drained;
}

std::FILE* openRingStream(OutputRing& ring, OutputStream stream) {
  struct Target {
    OutputRing* ring;
    OutputStream stream;
  };
  // Lives as long as the stream, which is the worker's to its end.
  static Target targets[2];
  Target& target = targets[static_cast<std::uint32_t>(stream)];
  target = {&ring, stream};
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char* text, std::size_t size) -> ssize_t {
    auto& to = *static_cast<Target*>(cookie);
    to.ring->append(to.stream, std::span(text, size));
    return static_cast<ssize_t>(size);
  };
  std::FILE* file = fopencookie(&target, "w", functions);
  if (file) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace host
