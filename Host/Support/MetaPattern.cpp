#include "Support/MetaPattern.h"

#include "Support/CaseFold.h"

namespace host {
namespace {

constexpr std::size_t kNone = std::u16string_view::npos;

// Whether the pattern element at `at` (not a `*`) takes `c`; where the next element begins, or kNone.
std::size_t matchOne(std::u16string_view pattern, std::size_t at, char16_t c) {
  const char16_t folded = foldAscii(c);
  if (pattern[at] == u'?') return at + 1;
  if (pattern[at] != u'[') return foldAscii(pattern[at]) == folded ? at + 1 : kNone;
  const std::size_t close = pattern.find(u']', at + 1);
  if (close == kNone) return kNone;
  for (std::size_t i = at + 1; i < close; ++i) {
    if (i + 2 < close && pattern[i + 1] == u'-') {
      const char16_t low = foldAscii(pattern[i]);
      const char16_t high = foldAscii(pattern[i + 2]);
      if (low <= folded && folded <= high) return close + 1;
      i += 2;
    } else if (foldAscii(pattern[i]) == folded) {
      return close + 1;
    }
  }
  return kNone;
}

}  // namespace

bool matchesMetaPattern(std::u16string_view pattern, std::u16string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // The last `*` met and where in the text it took up matching: a mismatch
  // later lets it take one character more and go on from there.
  std::size_t star = kNone;
  std::size_t resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resumeAt = t;
      continue;
    }
    if (p < pattern.size()) {
      if (const std::size_t next = matchOne(pattern, p, text[t]); next != kNone) {
        p = next;
        ++t;
        continue;
      }
    }
    if (star == kNone) return false;
    p = star + 1;
    t = ++resumeAt;
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace host
