// What the user types on the terminal on its way to a worker, through memory
// both processes map. The supervisor alone reads the terminal, and only once
// the worker says an image reads keys; it appends the bytes here and the
// worker's console takes them as keys. The worker holds no descriptor of the
// terminal at all, so image code learns nothing typed but what the platform
// hands out as keys, and only while its line runs.
//
// Image code can write this memory as well as its worker: the supervisor keeps
// its own count of what it appended and trusts the worker's count only to
// bound how much more it appends.
#ifndef HOST_SUPPORT_KEY_RING_H_
#define HOST_SUPPORT_KEY_RING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace host {

struct KeyRing {
  static constexpr std::uint32_t kBytes = 4096;  // a power of two: offsets wrap with the counts

  enum Source : std::uint32_t { kNoTerminal = 0, kTerminal = 1, kHungUp = 2 };

  std::atomic<std::uint32_t> source;  // the supervisor's: whether keys are typed, and whether no more can be
  std::atomic<std::uint32_t> wanted;  // the worker's: set once an image reads keys, for raw mode
  std::atomic<std::uint32_t> head;    // bytes appended, ever; the supervisor's
  std::atomic<std::uint32_t> tail;    // bytes taken, ever; the worker's
  char bytes[kBytes];

  // The supervisor's, before a worker starts.
  void reset(bool typed) {
    source.store(typed ? kTerminal : kNoTerminal, std::memory_order_relaxed);
    wanted.store(0, std::memory_order_relaxed);
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
  }

  // The worker's: every byte appended since it last took, onto `into`; whether any came.
  bool take(std::string& into) {
    const std::uint32_t at = tail.load(std::memory_order_relaxed);
    const std::uint32_t end = head.load(std::memory_order_acquire);
    const std::uint32_t count = end - at <= kBytes ? end - at : 0;
    for (std::uint32_t taken = 0; taken < count;) {
      const std::uint32_t offset = (at + taken) % kBytes;
      const std::uint32_t run = count - taken < kBytes - offset ? count - taken : kBytes - offset;
      into.append(bytes + offset, run);
      taken += run;
    }
    tail.store(end, std::memory_order_release);
    return count != 0;
  }
};
// A worker of either width and the 64-bit supervisor lay it out alike, and its
// counts are lock-free, as atomics two processes share must be.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4 &&
              alignof(std::atomic<std::uint32_t>) == 4);
static_assert(offsetof(KeyRing, source) == 0 && offsetof(KeyRing, wanted) == 4 && offsetof(KeyRing, head) == 8 &&
              offsetof(KeyRing, tail) == 12 && offsetof(KeyRing, bytes) == 16 &&
              sizeof(KeyRing) == 16 + KeyRing::kBytes && alignof(KeyRing) == 4);

// The supervisor's side of one worker's ring.
class KeyRingWriter {
 public:
  explicit KeyRingWriter(KeyRing& ring) : ring_(ring), appended_(ring.head.load(std::memory_order_relaxed)) {}

  // Contiguous room for what may be appended next; empty while the ring is full.
  std::span<char> room() const {
    const std::uint32_t held = appended_ - ring_.tail.load(std::memory_order_acquire);
    const std::uint32_t free = held <= KeyRing::kBytes ? KeyRing::kBytes - held : 0;
    const std::uint32_t offset = appended_ % KeyRing::kBytes;
    return {ring_.bytes + offset, free < KeyRing::kBytes - offset ? free : KeyRing::kBytes - offset};
  }
  // The first `length` bytes of room() handed to the worker.
  void commit(std::uint32_t length) {
    appended_ += length;
    ring_.head.store(appended_, std::memory_order_release);
  }
  void hangUp() { ring_.source.store(KeyRing::kHungUp, std::memory_order_release); }

 private:
  KeyRing& ring_;
  std::uint32_t appended_;
};

}  // namespace host

#endif
