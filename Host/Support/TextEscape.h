// UCS-2 text as one word of printable ASCII, for the plain text forms that
// carry state from one command line or run to the next: each code unit
// outside '!'..'~', and '%' itself, is written %XXXX.
#ifndef HOST_SUPPORT_TEXT_ESCAPE_H_
#define HOST_SUPPORT_TEXT_ESCAPE_H_

#include <optional>
#include <string>
#include <string_view>

namespace host {

std::string escapeText(std::u16string_view text);
// Only what escapeText writes: none for a byte outside '!'..'~', a % not
// followed by four hex digits, or a NUL, which no UCS-2 string holds.
std::optional<std::u16string> unescapeText(std::string_view word);

}  // namespace host

#endif
