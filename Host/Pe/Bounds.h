// Range checks on header fields. Every field is at most 32 bits wide, so the
// arithmetic is done in 64 bits where no sum of two fields can wrap.
#ifndef HOST_PE_BOUNDS_H_
#define HOST_PE_BOUNDS_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace host::pe {

// [offset, offset + length) lies within [0, limit).
constexpr bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// A copy of the T at `offset`, or nothing when it does not lie inside `bytes`.
template <class T>
std::optional<T> readAt(std::span<const std::byte> bytes, std::uint64_t offset) {
  if (!fits(offset, sizeof(T), bytes.size())) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

}  // namespace host::pe

#endif
