#include "Firmware/PoolFill.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace host::fw {
namespace {

// Every processor this host runs on has SSE2, whatever baseline it is built for.
#define HOST_SSE2 __attribute__((target("sse2")))

HOST_SSE2 __m128i pattern() { return _mm_set1_epi8(static_cast<char>(kPoolFill)); }

// A bit for each byte of the aligned chunk at `chunk` that holds the fill.
HOST_SSE2 unsigned matches(std::uintptr_t chunk) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(*reinterpret_cast<const __m128i*>(chunk), pattern())));
}

}  // namespace

// Every byte equals the fill exactly when the AND of all of them and the OR
// of all of them both do: two instructions per 16 bytes with the loads
// folded in. Written out, since the compiler regroups such a chain into a
// tree of loads and combines that costs half as much again.
HOST_SSE2 bool isFilledAligned(const std::byte* start, std::size_t size) {
  const auto* chunk = reinterpret_cast<const __m128i*>(start);
  const auto* const end = chunk + size / kPoolFillStep;
  __m128i all = pattern();
  __m128i any = all;
  if (end - chunk >= 8) {
    const auto* const last = chunk + (end - chunk) / 8 * 8;
    asm("1:\n\t"
        "pand 0(%[at]), %[all]\n\t  por 0(%[at]), %[any]\n\t"
        "pand 16(%[at]), %[all]\n\t por 16(%[at]), %[any]\n\t"
        "pand 32(%[at]), %[all]\n\t por 32(%[at]), %[any]\n\t"
        "pand 48(%[at]), %[all]\n\t por 48(%[at]), %[any]\n\t"
        "pand 64(%[at]), %[all]\n\t por 64(%[at]), %[any]\n\t"
        "pand 80(%[at]), %[all]\n\t por 80(%[at]), %[any]\n\t"
        "pand 96(%[at]), %[all]\n\t por 96(%[at]), %[any]\n\t"
        "pand 112(%[at]), %[all]\n\t por 112(%[at]), %[any]\n\t"
        "add $128, %[at]\n\t"
        "cmp %[at], %[last]\n\t"
        "jne 1b"
        : [at] "+r"(chunk), [all] "+x"(all), [any] "+x"(any)
        : [last] "r"(last)
        : "cc", "memory");
  }
  for (; chunk != end; ++chunk) {
    all = _mm_and_si128(all, *chunk);
    any = _mm_or_si128(any, *chunk);
  }
  return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(all, pattern()), _mm_cmpeq_epi8(any, pattern()))) == 0xFFFF;
}

// Not turned into a call of memset for the last few chunks: a call costs more than they do.
HOST_SSE2 __attribute__((optimize("no-tree-loop-distribute-patterns"))) void fillAligned(std::byte* start, std::size_t size) {
  auto* chunk = reinterpret_cast<__m128i*>(start);
  auto* const end = chunk + size / kPoolFillStep;
  const __m128i fill = pattern();
  for (; end - chunk >= 8; chunk += 8) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) _mm_store_si128(chunk + i, fill);
  }
  for (; chunk != end; ++chunk) _mm_store_si128(chunk, fill);
}

// The unaligned start compared in its whole aligned chunk, only its own
// bytes counted; guards are short, so the rest goes a chunk a step.
HOST_SSE2 bool isFilledToAligned(const std::byte* start, const std::byte* end) {
  if (start == end) return true;
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = address & ~std::uintptr_t{kPoolFillStep - 1};
  const unsigned own = (0xFFFFu << (address - first)) & 0xFFFFu;
  if ((matches(first) & own) != own) return false;
  const auto* chunk = reinterpret_cast<const __m128i*>(first + kPoolFillStep);
  const auto* const last = reinterpret_cast<const __m128i*>(end);
  __m128i all = pattern();
  __m128i any = all;
  for (; chunk < last; ++chunk) {
    all = _mm_and_si128(all, *chunk);
    any = _mm_or_si128(any, *chunk);
  }
  return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(all, pattern()), _mm_cmpeq_epi8(any, pattern()))) == 0xFFFF;
}

}  // namespace host::fw
