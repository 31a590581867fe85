// A number as a command line types it: decimal, or hexadecimal after 0x,
// as `exit` takes its status and a script's `if` compares its operands.
#ifndef HOST_SHELL_TYPED_NUMBER_H_
#define HOST_SHELL_TYPED_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace host::shell {

// None for anything but digits of the base, all of the word, and what fits.
std::optional<std::uint64_t> typedNumber(std::u16string_view word);

}  // namespace host::shell

#endif
