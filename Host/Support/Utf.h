// Conversions between the UCS-2 text of image code and the UTF-8 text of the host.
#ifndef HOST_SUPPORT_UTF_H_
#define HOST_SUPPORT_UTF_H_

#include <expected>
#include <string>
#include <string_view>

namespace host {

// Surrogate pairs become one code point; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// Refuses malformed UTF-8 rather than guessing, so that a command line is never
// silently altered on its way into the shell.
std::expected<std::u16string, std::string> fromUtf8(std::string_view text);

}  // namespace host

#endif
