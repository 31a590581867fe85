// The supervisor's check of what a worker hands on to the next: its shell
// state and its variables must read back as strictly as the next worker reads
// them, or that worker could not start and the run would end with it.
#ifndef HOST_TOOL_CARRIED_STATE_H_
#define HOST_TOOL_CARRIED_STATE_H_

#include "Supervisor/Message.h"

#include <expected>
#include <string>

namespace host::tool {

// The error names the part and its line: "a shell state that does not parse (line 4 ...)".
std::expected<void, std::string> checkCarriedState(const supervisor::Carry& carry);

}  // namespace host::tool

#endif
