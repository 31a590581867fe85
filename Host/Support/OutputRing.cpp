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
  // One stream's consecutive records at a time go out in one call; a record
  // across the ring's end is two pieces. Each piece knows where it lies, so
  // that a write the stream takes only part of leaves the rest for the next
  // drain, mid-record as it may be.
  struct Place {
    std::uint32_t at;          // of the piece's first byte, as a count
    std::uint32_t recordLeft;  // of its record, after it
  };
  Place places[2 * IOV_MAX];
  iovec pieces[2 * IOV_MAX];
  while (!broken_) {
    std::size_t count = 0;
    std::uint32_t at = taken_;
    std::uint32_t left = recordLeft_;
    OutputStream stream = stream_;
    while (count + 2 <= std::size(pieces)) {
      if (left == 0) {
        if (head - at < OutputRing::kHeaderBytes) break;
        std::uint32_t header;
        copyOut(ring_, at, &header, OutputRing::kHeaderBytes);
        const std::uint32_t length = header & ~kStreamBit;
        const auto next = static_cast<OutputStream>(header >> 31);
        if (length > head - at - OutputRing::kHeaderBytes) {
          broken_ = true;
          break;
        }
        if (count != 0 && next != stream) break;
        stream = next;
        left = length;
        at += OutputRing::kHeaderBytes;
        continue;
      }
      // A head moved back under a record begun: nothing past it is taken.
      if (left > head - at) {
        broken_ = true;
        break;
      }
      const std::uint32_t offset = at % OutputRing::kBytes;
      const std::uint32_t first = std::min(left, OutputRing::kBytes - offset);
      places[count] = {at, left - first};
      pieces[count++] = {ring_.bytes + offset, first};
      at += first;
      left -= first;
    }
    // Written whole, or dropped once a stream is closed.
    std::size_t whole = 0;
    if (!drained.closed) {
      const int fd = stream == OutputStream::Out ? out : err;
      while (whole < count) {
        const ssize_t wrote =
            writev(fd, pieces + whole, static_cast<int>(std::min<std::size_t>(count - whole, IOV_MAX)));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (wrote <= 0) {
          drained.closed = stream;
          break;
        }
        drained.any = true;
        for (auto rest = static_cast<std::size_t>(wrote); rest != 0;) {
          const std::size_t taken = std::min(rest, pieces[whole].iov_len);
          pieces[whole].iov_base = static_cast<char*>(pieces[whole].iov_base) + taken;
          pieces[whole].iov_len -= taken;
          places[whole].at += static_cast<std::uint32_t>(taken);
          rest -= taken;
          if (pieces[whole].iov_len == 0) ++whole;
        }
      }
    }
    if (whole == count || drained.closed) {
      taken_ = at;
      recordLeft_ = left;
    } else {
      taken_ = places[whole].at;
      recordLeft_ = places[whole].recordLeft + static_cast<std::uint32_t>(pieces[whole].iov_len);
      drained.blocked = stream;
    }
    stream_ = stream;
    ring_.tail.store(taken_, std::memory_order_release);
    if (drained.blocked || count == 0) break;
  }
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
