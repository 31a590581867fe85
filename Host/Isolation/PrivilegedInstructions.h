// The instructions only the kernel may execute, which image code written for
// firmware executes as a matter of course: port I/O, the interrupt flag,
// model-specific registers, control and debug registers, descriptor tables,
// hlt. Decoded from the code at a fault, in the signal handler, so that the
// image can be told what it did rather than that it touched address 0.
#ifndef HOST_ISOLATION_PRIVILEGED_INSTRUCTIONS_H_
#define HOST_ISOLATION_PRIVILEGED_INSTRUCTIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace host::isolation {

struct PrivilegedInstruction {
  const char* name;    // as an assembler writes it: "out", "wrmsr"
  std::size_t length;  // with its prefixes, where that is known; 0 otherwise
};

// The privileged instruction `code` starts with, if it is one; reads no
// further than `code` reaches. Safe in a signal handler.
std::optional<PrivilegedInstruction> privilegedInstruction(std::span<const std::uint8_t> code);

}  // namespace host::isolation

#endif
