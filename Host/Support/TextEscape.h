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
// None when a % is not followed by four hex digits.
std::optional<std::u16string> unescapeText(std::string_view word);

}  // namespace host

#endif
