// Conversions between the UCS-2 text of image code and the UTF-8 text of the host.
#ifndef HOST_SUPPORT_UTF_H_
#define HOST_SUPPORT_UTF_H_

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace host {

// Surrogate pairs become one code point; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// The same, a chunk at a time, straight into `out`: as many whole code points
// as fit, taken off the front of `text`; the bytes written.
std::size_t encodeUtf8(std::u16string_view& text, std::span<char> out);
// For text that ends at a NUL, measured as it is encoded: `text` is left at
// the NUL, or at the first code unit that did not fit.
std::size_t encodeUtf8UntilNul(const char16_t*& text, std::span<char> out);

// Refuses malformed UTF-8 rather than guessing, so that a command line is never
// silently altered on its way into the shell.
std::expected<std::u16string, std::string> fromUtf8(std::string_view text);

}  // namespace host

#endif
