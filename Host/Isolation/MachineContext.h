// Where a signal's saved context holds the interrupted instruction, for the
// machine this host is built for.
#ifndef HOST_ISOLATION_MACHINE_CONTEXT_H_
#define HOST_ISOLATION_MACHINE_CONTEXT_H_

#include <ucontext.h>

namespace host::isolation {

#if defined(__x86_64__)
inline constexpr int kInstructionPointerRegister = REG_RIP;
#else
inline constexpr int kInstructionPointerRegister = REG_EIP;
#endif

}  // namespace host::isolation

#endif
