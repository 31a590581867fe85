// Text that a message quotes from where it cannot be trusted (a worker's
// notes and page, an image's names), made safe to print as part of one line
// on a terminal.
#ifndef HOST_SUPPORT_TERMINAL_TEXT_H_
#define HOST_SUPPORT_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace host {

// UTF-8 text stays as it is but for the control characters (C0, DEL and C1),
// which are written \n, \r, \t or \xNN byte by byte, as is every byte that is
// not part of well-formed UTF-8; a backslash is written \\. What comes out
// holds no line break and no terminal control sequence.
std::string printable(std::string_view text);

}  // namespace host

#endif
