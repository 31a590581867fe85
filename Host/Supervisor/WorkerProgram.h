// Where a worker program is: in libexec/uefi-host/ beside the bin/ of the
// running supervisor, installed or built, which is told by name which one to start.
#ifndef HOST_SUPERVISOR_WORKER_PROGRAM_H_
#define HOST_SUPERVISOR_WORKER_PROGRAM_H_

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host::supervisor {

// The worker of that name, found from the running supervisor.
std::expected<std::filesystem::path, std::string> workerProgram(std::string_view name);

}  // namespace host::supervisor

#endif
