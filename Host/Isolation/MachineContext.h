// Where a signal's saved context holds the interrupted instruction, and the
// accumulator and DX that port I/O uses, for the machine this host is built for.
#ifndef HOST_ISOLATION_MACHINE_CONTEXT_H_
#define HOST_ISOLATION_MACHINE_CONTEXT_H_

#include <ucontext.h>

namespace host::isolation {

#if defined(__x86_64__)
inline constexpr int kInstructionPointerRegister = REG_RIP;
inline constexpr int kAccumulatorRegister = REG_RAX;
inline constexpr int kDataRegister = REG_RDX;
#else
inline constexpr int kInstructionPointerRegister = REG_EIP;
inline constexpr int kAccumulatorRegister = REG_EAX;
inline constexpr int kDataRegister = REG_EDX;
#endif

}  // namespace host::isolation

#endif
