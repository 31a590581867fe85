// A worker's console text on its way to the supervisor's standard streams,
// through memory both processes map. The worker appends records (a stream and
// its bytes) and never writes them out itself; the supervisor takes them and
// writes each to its own stdout or stderr in the order they came, a few
// milliseconds late at most while its reader reads (what a stream does not
// take yet waits in the ring, and the worker for room in it). Text is out of
// the worker's hands the moment it is appended, so a worker killed at any
// instruction loses none of it, and nothing sits in a buffer that only the
// worker holds.
//
// Image code can write this memory as well as its worker: the supervisor's
// side trusts nothing in it beyond the bytes it writes out, keeps its own
// count of what it took, and stops taking at the first record that cannot be.
#ifndef HOST_SUPPORT_OUTPUT_RING_H_
#define HOST_SUPPORT_OUTPUT_RING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace host {

enum class OutputStream : std::uint32_t { Out = 0, Err = 1 };

struct OutputRing {
  static constexpr std::uint32_t kBytes = 1u << 20;  // a power of two: offsets wrap with the counts
  static constexpr std::uint32_t kHeaderBytes = 4;   // a record's length, its stream in the top bit

  std::atomic<std::uint32_t> head;  // bytes appended, ever; the worker's
  std::atomic<std::uint32_t> tail;  // bytes taken, ever; the supervisor's
  char bytes[kBytes];

  // The supervisor's, before a worker starts.
  void reset() {
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
  }

  // Contiguous room for one record's bytes after its header, where the ring
  // has at least kUsefulRoom of it; empty near the ring's end or when it is
  // nearly full, and then append() is the way in. `limit` is its writer's: the
  // count up to which the ring was last found free, so that most calls read
  // only the head. Inline: every console write asks.
  static constexpr std::uint32_t kUsefulRoom = 64;
  std::span<char> room(std::uint32_t& limit) {
    const std::uint32_t at = head.load(std::memory_order_relaxed);
    // Signed: a limit that the head has passed, written by another of the worker's writers, is none.
    if (static_cast<std::int32_t>(limit - at) < static_cast<std::int32_t>(kHeaderBytes + kUsefulRoom)) {
      // Counts that image code moved only spoil its own text, which the supervisor then stops taking.
      const std::uint32_t free = kBytes - (at - tail.load(std::memory_order_acquire));
      const std::uint32_t toEnd = kBytes - at % kBytes;
      limit = at + (free < toEnd ? free : toEnd);
      if (static_cast<std::int32_t>(limit - at) < static_cast<std::int32_t>(kHeaderBytes + kUsefulRoom)) return {};
    }
    return {bytes + at % kBytes + kHeaderBytes, limit - at - kHeaderBytes};
  }
  // The first `length` bytes of room() become one record of `stream`.
  void commit(OutputStream stream, std::uint32_t length) {
    const std::uint32_t at = head.load(std::memory_order_relaxed);
    const std::uint32_t header = length | static_cast<std::uint32_t>(stream) << 31;
    __builtin_memcpy(bytes + at % kBytes, &header, kHeaderBytes);
    head.store(at + kHeaderBytes + length, std::memory_order_release);
  }
  // Appends `text` as records of `stream`, waiting for the supervisor to
  // take what fills the ring. A worker outlives no supervisor, so the wait ends.
  void append(OutputStream stream, std::span<const char> text);
};

// A worker of either width and the 64-bit supervisor lay it out alike, and its
// counts are lock-free, as atomics two processes share must be.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4 &&
              alignof(std::atomic<std::uint32_t>) == 4);
static_assert(offsetof(OutputRing, head) == 0 && offsetof(OutputRing, tail) == 4 && offsetof(OutputRing, bytes) == 8 &&
              sizeof(OutputRing) == 8 + OutputRing::kBytes && alignof(OutputRing) == 4);

// The supervisor's side of one worker's ring.
class OutputRingReader {
 public:
  explicit OutputRingReader(OutputRing& ring) : ring_(ring), taken_(ring.tail.load(std::memory_order_relaxed)) {}

  struct Drained {
    bool any = false;                     // some text was written
    std::optional<OutputStream> closed;   // a stream that can no longer be written (EPIPE, ...): the rest is dropped
    std::optional<OutputStream> blocked;  // a stream that takes no more now: the rest waits in the ring
  };
  // Writes what `out` and `err` take now of every record appended since the
  // last call, in order, consecutive ones of a stream in one call; each is
  // meant to be a descriptor that does not wait. After a record that cannot
  // be, nothing more is taken from the ring.
  Drained drain(int out, int err);

 private:
  OutputRing& ring_;
  std::uint32_t taken_;                      // the count of the next byte to write, which the ring's tail follows
  std::uint32_t recordLeft_ = 0;             // of the record that byte is in; 0: it starts a record's header
  OutputStream stream_ = OutputStream::Out;  // of that record
  bool broken_ = false;
};

// A stdio stream that appends each write as a record of `stream` at once,
// unbuffered: what the worker's own messages are written through, so that
// they keep their order among the console's text.
std::FILE* openRingStream(OutputRing& ring, OutputStream stream);

}  // namespace host

#endif
