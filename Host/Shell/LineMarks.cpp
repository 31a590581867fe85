#include "Shell/LineMarks.h"

#include <emmintrin.h>

namespace host::shell {

// Eight units a step, one compare for each unit looked for; the whole line
// is read, since a line with none of them, the usual one, is read whole anyway.
LineMarks marksOf(std::u16string_view line) {
  const char16_t* at = line.data();
  const char16_t* const end = at + line.size();
  const __m128i nul = _mm_setzero_si128();
  const __m128i percent = _mm_set1_epi16(u'%');
  const __m128i pipe = _mm_set1_epi16(u'|');
  const __m128i less = _mm_set1_epi16(u'<');
  const __m128i greater = _mm_set1_epi16(u'>');
  __m128i nuls = _mm_setzero_si128();
  __m128i percents = _mm_setzero_si128();
  __m128i pipes = _mm_setzero_si128();
  __m128i angles = _mm_setzero_si128();
  for (; end - at >= 8; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    nuls = _mm_or_si128(nuls, _mm_cmpeq_epi16(units, nul));
    percents = _mm_or_si128(percents, _mm_cmpeq_epi16(units, percent));
    pipes = _mm_or_si128(pipes, _mm_cmpeq_epi16(units, pipe));
    angles = _mm_or_si128(angles, _mm_or_si128(_mm_cmpeq_epi16(units, less), _mm_cmpeq_epi16(units, greater)));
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
