#include "Support/Scan.h"

#include <emmintrin.h>

#include <cstdint>

namespace host {

// Every processor this host runs on has SSE2, whatever baseline it is built
// for. Plain pointers only: GCC inlines no helper built for another target here.
__attribute__((target("sse2"))) const char16_t* firstAtMost(const char16_t* at, const char16_t* end,
                                                             char16_t floor) {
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

__attribute__((target("sse2"))) const char16_t* firstOfEither(const char16_t* at, const char16_t* end,
                                                               char16_t one, char16_t other) {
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

// Its steps may read past the NUL, within the page: not an access the
// sanitizer should judge by the bytes a host string owns.
__attribute__((target("sse2"), no_sanitize_address)) AsciiRun copyAsciiRun(const char16_t* at, char* out,
                                                                           const char* outEnd) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kStep = 16;
  constexpr unsigned kWholeRun = 0xFF;  // eight units in the run and none at most CR
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8('\r');
  const char16_t* aboveCr = nullptr;  // the first unit at most CR, once a step has read it
  // The steps that fit in the room and before the first that would leave a
  // page: text that starts a whole step into a page has none such.
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t pageSteps = address % kStep == 0 ? UINTPTR_MAX : (kPage - address % kPage) / kStep;
  const auto roomSteps = static_cast<std::uintptr_t>(outEnd - out) / 8;
  for (std::uintptr_t steps = pageSteps < roomSteps ? pageSteps : roomSteps; steps != 0; --steps) {
    // A byte a unit, saturated: ASCII and 0x80..0xFF as themselves, 0x100..0x7FFF as 0xFF, the rest as 0.
    const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero);
    // All eight are stored; only those in the run count.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const __m128i inRun = _mm_cmpgt_epi8(bytes, zero);
    const __m128i controls = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, cr), zero);
    // One bit a unit for each: the run in the low byte, the control units in the high one.
    const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi64(inRun, controls)));
    if (lanes != kWholeRun) {
      // A control unit the step holds lies at or before the NUL, if the step holds that too.
      if (!aboveCr && lanes > kWholeRun) aboveCr = at + __builtin_ctz(lanes >> 8);
      if ((lanes & kWholeRun) != kWholeRun) {
        const auto taken = static_cast<unsigned>(__builtin_ctz(~lanes));
        return {at + taken, aboveCr ? aboveCr : at + 8};
      }
    }
    out += 8;
    at += 8;
  }
  return {at, aboveCr ? aboveCr : at};
}

}  // namespace host
