// Which program a worker runs. One place decides, so that a worker of
// another width can be chosen here by what it is to run.
#ifndef HOST_SUPERVISOR_WORKER_PROGRAM_H_
#define HOST_SUPERVISOR_WORKER_PROGRAM_H_

#include <expected>
#include <filesystem>
#include <string>

namespace host::supervisor {

// The worker installed beside the running supervisor.
std::expected<std::filesystem::path, std::string> workerProgram();

}  // namespace host::supervisor

#endif
