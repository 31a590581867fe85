// The one byte that fills pool memory nobody owns (a block's guards, a freed
// block, a block never written), and the checks that it is still there. The
// pool checks every byte it hands out again, so these are its inner loops,
// inline so that AllocatePool and FreePool make no calls on their usual path.
#ifndef HOST_FIRMWARE_POOL_FILL_H_
#define HOST_FIRMWARE_POOL_FILL_H_

#include <cstddef>
#include <cstdint>

namespace host::fw {

inline constexpr std::byte kPoolFill{0xAF};
inline constexpr std::size_t kPoolFillStep = 16;  // alignment and size of what isFilledAligned takes

namespace pool_fill {

// The fill a chunk at a time, for the code written out below to compare with.
struct alignas(16) FillChunk {
  std::byte bytes[kPoolFillStep];
};
inline constexpr FillChunk kFillChunk = [] {
  FillChunk chunk{};
  for (std::byte& byte : chunk.bytes) byte = kPoolFill;
  return chunk;
}();

// Memory as long as any block can be, for the checks written out to name as
// what they read: the compiler then keeps every store to it before them, and
// need not read again what else it holds in registers.
struct AnyLength {
  std::byte bytes[sizeof(void*) == 4 ? PTRDIFF_MAX : std::size_t{1} << 60];
};

// A bit for each byte of the aligned chunk at `chunk` that holds the fill.
inline unsigned matches(std::uintptr_t chunk) {
  unsigned equal;
  asm("movdqa %[fill], %%xmm0\n\t"
      "pcmpeqb %[chunk], %%xmm0\n\t"
      "pmovmskb %%xmm0, %[equal]"
      : [equal] "=r"(equal)
      : [fill] "m"(kFillChunk), [chunk] "m"(*reinterpret_cast<const FillChunk*>(chunk))
      : "xmm0");
  return equal;
}

// The loops of the fill and of its check, around `each`, the step for the
// one chunk at \o from %[at]: sixteen chunks a step for %[runs] steps, then
// eight, four, two and one as the bits of %[rest] have them, so that no chunk
// costs a branch of its own. The assembler writes each step out for every
// offset of its run.
#define HOST_POOL_OFFSETS_8 "0,16,32,48,64,80,96,112"
#define HOST_POOL_OFFSETS_16 HOST_POOL_OFFSETS_8 ",128,144,160,176,192,208,224,240"
#define HOST_POOL_RUN(offsets, each) ".irp o," offsets "\n\t" each ".endr\n\t"
#define HOST_POOL_RUNS(each) \
  "test %[runs], %[runs]\n\t"                                                            \
  "jz 2f\n"                                                                              \
  "1:\n\t" HOST_POOL_RUN(HOST_POOL_OFFSETS_16, each) "add $256, %[at]\n\t"               \
  "dec %[runs]\n\t"                                                                      \
  "jnz 1b\n"                                                                             \
  "2:\n\t"                                                                               \
  "test $8, %[rest]\n\t"                                                                 \
  "jz 3f\n\t" HOST_POOL_RUN(HOST_POOL_OFFSETS_8, each) "add $128, %[at]\n"               \
  "3:\n\t"                                                                               \
  "test $4, %[rest]\n\t"                                                                 \
  "jz 4f\n\t" HOST_POOL_RUN("0,16,32,48", each) "add $64, %[at]\n"                       \
  "4:\n\t"                                                                               \
  "test $2, %[rest]\n\t"                                                                 \
  "jz 5f\n\t" HOST_POOL_RUN("0,16", each) "add $32, %[at]\n"                             \
  "5:\n\t"                                                                               \
  "test $1, %[rest]\n\t"                                                                 \
  "jz 6f\n\t" HOST_POOL_RUN("0", each) "6:\n\t"

// Every byte equals the fill exactly when the AND of all of them and the OR
// of all of them both do: two instructions per 16 bytes with the loads
// folded in. Written out, since the compiler regroups such a chain into a
// tree of loads and combines that costs half as much again; and all in
// registers, so that a caller keeps no vector on its stack and need not
// realign it.
inline bool allFilled(const std::byte* chunk, std::size_t chunks) {
  std::size_t runs = chunks / 16;
  std::size_t rest = chunks % 16;
  unsigned equal;
  asm("movdqa %[fill], %%xmm0\n\t"
      "movdqa %%xmm0, %%xmm1\n\t" HOST_POOL_RUNS("pand \\o(%[at]), %%xmm0\n\t por \\o(%[at]), %%xmm1\n\t")
      "pcmpeqb %[fill], %%xmm0\n\t"
      "pcmpeqb %[fill], %%xmm1\n\t"
      "pand %%xmm1, %%xmm0\n\t"
      "pmovmskb %%xmm0, %[equal]"
      : [at] "+r"(chunk), [runs] "+r"(runs), [rest] "+r"(rest), [equal] "=r"(equal)
      : [fill] "m"(kFillChunk), "m"(*reinterpret_cast<const AnyLength*>(chunk))
      : "xmm0", "xmm1", "cc");
  return equal == 0xFFFF;
}

}  // namespace pool_fill

// `start` and `size` multiples of kPoolFillStep.
inline bool isFilledAligned(const std::byte* start, std::size_t size) {
  return pool_fill::allFilled(start, size / kPoolFillStep);
}

// The loops allFilled goes in, written out, so that the compiler cannot turn
// them into a call of memset, which costs more than a block's few chunks do.
// Volatile, since nothing the compiler sees reads what it writes, and a
// barrier to memory, since a block's length is not known to it.
inline void fillAligned(std::byte* start, std::size_t size) {
  std::size_t runs = size / kPoolFillStep / 16;
  std::size_t rest = size / kPoolFillStep % 16;
  asm volatile("movdqa %[fill], %%xmm0\n\t" HOST_POOL_RUNS("movdqa %%xmm0, \\o(%[at])\n\t")
               : [at] "+r"(start), [runs] "+r"(runs), [rest] "+r"(rest)
               : [fill] "m"(pool_fill::kFillChunk)
               : "xmm0", "cc", "memory");
}

#undef HOST_POOL_RUNS
#undef HOST_POOL_RUN
#undef HOST_POOL_OFFSETS_16
#undef HOST_POOL_OFFSETS_8

// Any start, up to an `end` that is a multiple of kPoolFillStep: the
// unaligned start is compared in its whole aligned chunk, only its own bytes
// counted; the rest goes as isFilledAligned does.
inline bool isFilledToAligned(const std::byte* start, const std::byte* end) {
  if (start == end) return true;
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = address & ~std::uintptr_t{kPoolFillStep - 1};
  const unsigned own = (0xFFFFu << (address - first)) & 0xFFFFu;
  if ((pool_fill::matches(first) & own) != own) return false;
  const auto* chunk = reinterpret_cast<const std::byte*>(first + kPoolFillStep);
  return pool_fill::allFilled(chunk, static_cast<std::size_t>(end - chunk) / kPoolFillStep);
}

// Both at once, the first a single aligned step: a block's two guards.
inline bool isFilledAround(const std::byte* head, const std::byte* tail, const std::byte* end) {
  return pool_fill::matches(reinterpret_cast<std::uintptr_t>(head)) == 0xFFFF && isFilledToAligned(tail, end);
}

}  // namespace host::fw

#endif
