#include "Support/Scan.h"

#include <emmintrin.h>

namespace host {

// Every processor this host runs on has SSE2, whatever baseline it is built
// for. Plain pointers only: GCC inlines no helper built for another target here.
__attribute__((target("sse2"))) const char16_t* firstAtMost(const char16_t* at, const char16_t* end, char16_t floor) {
  const __m128i limit = _mm_set1_epi16(static_cast<short>(floor));
  const __m128i zero = _mm_setzero_si128();
  for (; end - at >= 8; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Saturating: a unit is at most the floor exactly when taking the floor off it leaves 0.
    const int atMost = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, limit), zero));
    if (atMost != 0) return at + __builtin_ctz(static_cast<unsigned>(atMost)) / 2;
  }
  while (at != end && *at > floor) ++at;
  return at;
}

__attribute__((target("sse2"))) const char16_t* firstOfEither(const char16_t* at, const char16_t* end, char16_t one,
                                                              char16_t other) {
  const __m128i first = _mm_set1_epi16(static_cast<short>(one));
  const __m128i second = _mm_set1_epi16(static_cast<short>(other));
  for (; end - at >= 8; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second)));
    if (found != 0) return at + __builtin_ctz(static_cast<unsigned>(found)) / 2;
  }
  while (at != end && *at != one && *at != other) ++at;
  return at;
}

}  // namespace host
