#include "Supervisor/WorkerProgram.h"

#include <unistd.h>

#include <system_error>

namespace host::supervisor {

std::expected<std::filesystem::path, std::string> workerProgram(std::string_view name) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot find the worker program: /proc/self/exe: " + error.message());
  // The build writes the workers where an installation puts them: libexec/uefi-host/ beside bin/.
  const auto worker = (self.parent_path() / UEFI_HOST_WORKERS_FROM_SUPERVISOR / name).lexically_normal();
  if (access(worker.c_str(), X_OK) != 0) return std::unexpected("cannot find the worker program " + worker.string());
  return worker;
}

}  // namespace host::supervisor
