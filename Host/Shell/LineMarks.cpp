#include "Shell/LineMarks.h"

#include <emmintrin.h>

namespace host::shell {

// Sixteen units a step, narrowed to bytes with signed saturation: every unit
// looked for is below 0x80 and keeps its value, and any unit at or above
// 0x80 becomes 0x7F or 0x80, neither of them one looked for. The whole line
// is read, since a line with none of them, the usual one, is read whole anyway.
LineMarks marksOf(std::u16string_view line) {
  const char16_t* at = line.data();
  const char16_t* const end = at + line.size();
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i pipe = _mm_set1_epi8('|');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  __m128i nuls = _mm_setzero_si128();
  __m128i percents = _mm_setzero_si128();
  __m128i pipes = _mm_setzero_si128();
  __m128i angles = _mm_setzero_si128();
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)));
    nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    percents = _mm_or_si128(percents, _mm_cmpeq_epi8(bytes, percent));
    pipes = _mm_or_si128(pipes, _mm_cmpeq_epi8(bytes, pipe));
    angles = _mm_or_si128(angles, _mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, greater)));
  }
  LineMarks marks{_mm_movemask_epi8(nuls) != 0, _mm_movemask_epi8(percents) != 0, _mm_movemask_epi8(pipes) != 0,
                  _mm_movemask_epi8(angles) != 0};
  for (; at != end; ++at) {
    marks.nul |= *at == u'\0';
    marks.percent |= *at == u'%';
    marks.pipe |= *at == u'|';
    marks.redirect |= *at == u'<' || *at == u'>';
  }
  return marks;
}

}  // namespace host::shell
