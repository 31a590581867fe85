// A scan that UCS-2 text in host memory goes through on every call: where the
// plain part of it ends.
#ifndef HOST_SUPPORT_SCAN_H_
#define HOST_SUPPORT_SCAN_H_

#include <emmintrin.h>

#include <cstdint>

namespace host {

// The first code unit in [at, end) that is at most `floor`, or `end`: with a
// floor of 0, the first NUL. Eight units a step; it reads nothing past `end`.
const char16_t* firstAtMost(const char16_t* at, const char16_t* end, char16_t floor);

// The first code unit in [at, end) that is `one` or `other`, or `end`;
// eight units a step, reading nothing past `end`.
const char16_t* firstOfEither(const char16_t* at, const char16_t* end, char16_t one, char16_t other);

// Where copyAsciiRun stopped, and a place up to which every unit from where
// it began is above '\r', the text that moves a cursor on by its length: the
// first unit its steps read that is at most '\r' or, sooner, one from 0x8000
// up, which they take for a NUL. It never lies past the NUL.
struct AsciiRun {
  const char16_t* end;
  const char16_t* aboveCr;
};

// Copies the run of ASCII text other than the NUL (U+0001..U+007F) at `at`
// into `out`, one byte a unit (so that the run's bytes end at `out` plus its
// length), eight units a step while `out` has room for eight: it stops at a
// unit outside the run, where the room ended, or where a step would leave the
// page, for the caller to go on a unit at a time. A step reads 16 bytes
// within one page, so text that ends at a NUL is never read past the page
// the NUL lies in: not an access the sanitizer should judge by the bytes a
// host string owns. Inline, since every console write runs it: a 64-bit
// build, whose baseline has SSE2, builds it into its caller.
__attribute__((target("sse2"), no_sanitize_address)) inline AsciiRun copyAsciiRun(const char16_t* at, char* out,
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

#endif
