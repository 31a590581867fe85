// Where a worker program is: installed beside the running supervisor, which
// is told by name which one to start.
#ifndef HOST_SUPERVISOR_WORKER_PROGRAM_H_
#define HOST_SUPERVISOR_WORKER_PROGRAM_H_

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace host::supervisor {

// The worker of that name beside the running supervisor.
std::expected<std::filesystem::path, std::string> workerProgram(std::string_view name);

}  // namespace host::supervisor

#endif
