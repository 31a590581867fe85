// The patterns of UnicodeCollation's MetaiMatch, which the shell's wildcards
// are: `*` any run of characters, `?` any one, `[abc]` one of a set and
// `[a-z]` one of a range, every other character itself, all without regard
// to case. A `[` without its `]` matches nothing.
#ifndef HOST_SUPPORT_META_PATTERN_H_
#define HOST_SUPPORT_META_PATTERN_H_

#include <string_view>

namespace host {

// Iterative, in time of the pattern's length times the text's at worst and
// in constant stack: patterns and names come from image code.
bool matchesMetaPattern(std::u16string_view pattern, std::u16string_view text);

}  // namespace host

#endif
