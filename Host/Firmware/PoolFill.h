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

// Every byte equals the fill exactly when the AND of all of them and the OR
// of all of them both do: two instructions per 16 bytes with the loads
// folded in. Sixteen chunks a step, then eight, four, two and one as the
// rest has them, written out since the
// compiler regroups such a chain into a tree of loads and combines that
// costs half as much again; and all in registers, so that a caller keeps
// no vector on its stack and need not realign it.
inline bool allFilled(const std::byte* chunk, std::size_t chunks) {
  std::size_t runs = chunks / 16;
  std::size_t rest = chunks % 16;
  unsigned equal;
  asm(
      "movdqa %[fill], %%xmm0\n\t"
      "movdqa %%xmm0, %%xmm1\n\t"
      "test %[runs], %[runs]\n\t"
      "jz 2f\n"
      "1:\n\t"
      "pand 0(%[at]), %%xmm0\n\t   por 0(%[at]), %%xmm1\n\t"
      "pand 16(%[at]), %%xmm0\n\t  por 16(%[at]), %%xmm1\n\t"
      "pand 32(%[at]), %%xmm0\n\t  por 32(%[at]), %%xmm1\n\t"
      "pand 48(%[at]), %%xmm0\n\t  por 48(%[at]), %%xmm1\n\t"
      "pand 64(%[at]), %%xmm0\n\t  por 64(%[at]), %%xmm1\n\t"
      "pand 80(%[at]), %%xmm0\n\t  por 80(%[at]), %%xmm1\n\t"
      "pand 96(%[at]), %%xmm0\n\t  por 96(%[at]), %%xmm1\n\t"
      "pand 112(%[at]), %%xmm0\n\t por 112(%[at]), %%xmm1\n\t"
      "pand 128(%[at]), %%xmm0\n\t por 128(%[at]), %%xmm1\n\t"
      "pand 144(%[at]), %%xmm0\n\t por 144(%[at]), %%xmm1\n\t"
      "pand 160(%[at]), %%xmm0\n\t por 160(%[at]), %%xmm1\n\t"
      "pand 176(%[at]), %%xmm0\n\t por 176(%[at]), %%xmm1\n\t"
      "pand 192(%[at]), %%xmm0\n\t por 192(%[at]), %%xmm1\n\t"
      "pand 208(%[at]), %%xmm0\n\t por 208(%[at]), %%xmm1\n\t"
      "pand 224(%[at]), %%xmm0\n\t por 224(%[at]), %%xmm1\n\t"
      "pand 240(%[at]), %%xmm0\n\t por 240(%[at]), %%xmm1\n\t"
      "add $256, %[at]\n\t"
      "dec %[runs]\n\t"
      "jnz 1b\n"
      "2:\n\t"
      "test $8, %[rest]\n\t"
      "jz 3f\n\t"
      "pand 0(%[at]), %%xmm0\n\t por 0(%[at]), %%xmm1\n\t"
      "pand 16(%[at]), %%xmm0\n\t por 16(%[at]), %%xmm1\n\t"
      "pand 32(%[at]), %%xmm0\n\t por 32(%[at]), %%xmm1\n\t"
      "pand 48(%[at]), %%xmm0\n\t por 48(%[at]), %%xmm1\n\t"
      "pand 64(%[at]), %%xmm0\n\t por 64(%[at]), %%xmm1\n\t"
      "pand 80(%[at]), %%xmm0\n\t por 80(%[at]), %%xmm1\n\t"
      "pand 96(%[at]), %%xmm0\n\t por 96(%[at]), %%xmm1\n\t"
      "pand 112(%[at]), %%xmm0\n\t por 112(%[at]), %%xmm1\n\t"
      "add $128, %[at]\n"
      "3:\n\t"
      "test $4, %[rest]\n\t"
      "jz 4f\n\t"
      "pand 0(%[at]), %%xmm0\n\t por 0(%[at]), %%xmm1\n\t"
      "pand 16(%[at]), %%xmm0\n\t por 16(%[at]), %%xmm1\n\t"
      "pand 32(%[at]), %%xmm0\n\t por 32(%[at]), %%xmm1\n\t"
      "pand 48(%[at]), %%xmm0\n\t por 48(%[at]), %%xmm1\n\t"
      "add $64, %[at]\n"
      "4:\n\t"
      "test $2, %[rest]\n\t"
      "jz 5f\n\t"
      "pand 0(%[at]), %%xmm0\n\t por 0(%[at]), %%xmm1\n\t"
      "pand 16(%[at]), %%xmm0\n\t por 16(%[at]), %%xmm1\n\t"
      "add $32, %[at]\n"
      "5:\n\t"
      "test $1, %[rest]\n\t"
      "jz 6f\n\t"
      "pand 0(%[at]), %%xmm0\n\t por 0(%[at]), %%xmm1\n\t"
      "6:\n\t"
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

// Sixteen chunks a step, then the rest eight, four, two and one at a time, as allFilled goes;
// written out, so that the compiler cannot turn it into a call of memset,
// which costs more than a block's few chunks do. Volatile, since nothing
// the compiler sees reads what it writes, and a barrier to memory, since a
// block's length is not known to it.
inline void fillAligned(std::byte* start, std::size_t size) {
  std::size_t runs = size / kPoolFillStep / 16;
  std::size_t rest = size / kPoolFillStep % 16;
  asm volatile(
      "movdqa %[fill], %%xmm0\n\t"
      "test %[runs], %[runs]\n\t"
      "jz 2f\n"
      "1:\n\t"
      "movdqa %%xmm0, 0(%[at])\n\t    movdqa %%xmm0, 16(%[at])\n\t"
      "movdqa %%xmm0, 32(%[at])\n\t   movdqa %%xmm0, 48(%[at])\n\t"
      "movdqa %%xmm0, 64(%[at])\n\t   movdqa %%xmm0, 80(%[at])\n\t"
      "movdqa %%xmm0, 96(%[at])\n\t   movdqa %%xmm0, 112(%[at])\n\t"
      "movdqa %%xmm0, 128(%[at])\n\t  movdqa %%xmm0, 144(%[at])\n\t"
      "movdqa %%xmm0, 160(%[at])\n\t  movdqa %%xmm0, 176(%[at])\n\t"
      "movdqa %%xmm0, 192(%[at])\n\t  movdqa %%xmm0, 208(%[at])\n\t"
      "movdqa %%xmm0, 224(%[at])\n\t  movdqa %%xmm0, 240(%[at])\n\t"
      "add $256, %[at]\n\t"
      "dec %[runs]\n\t"
      "jnz 1b\n"
      "2:\n\t"
      "test $8, %[rest]\n\t"
      "jz 3f\n\t"
      "movdqa %%xmm0, 0(%[at])\n\t"
      "movdqa %%xmm0, 16(%[at])\n\t"
      "movdqa %%xmm0, 32(%[at])\n\t"
      "movdqa %%xmm0, 48(%[at])\n\t"
      "movdqa %%xmm0, 64(%[at])\n\t"
      "movdqa %%xmm0, 80(%[at])\n\t"
      "movdqa %%xmm0, 96(%[at])\n\t"
      "movdqa %%xmm0, 112(%[at])\n\t"
      "add $128, %[at]\n"
      "3:\n\t"
      "test $4, %[rest]\n\t"
      "jz 4f\n\t"
      "movdqa %%xmm0, 0(%[at])\n\t"
      "movdqa %%xmm0, 16(%[at])\n\t"
      "movdqa %%xmm0, 32(%[at])\n\t"
      "movdqa %%xmm0, 48(%[at])\n\t"
      "add $64, %[at]\n"
      "4:\n\t"
      "test $2, %[rest]\n\t"
      "jz 5f\n\t"
      "movdqa %%xmm0, 0(%[at])\n\t"
      "movdqa %%xmm0, 16(%[at])\n\t"
      "add $32, %[at]\n"
      "5:\n\t"
      "test $1, %[rest]\n\t"
      "jz 6f\n\t"
      "movdqa %%xmm0, 0(%[at])\n\t"
      "6:"
      : [at] "+r"(start), [runs] "+r"(runs), [rest] "+r"(rest)
      : [fill] "m"(pool_fill::kFillChunk)
      : "xmm0", "cc", "memory");
}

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
