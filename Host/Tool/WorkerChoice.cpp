#include "Tool/WorkerChoice.h"

#include "Pe/PeHeaders.h"
#include "Pe/PeImage.h"
#include "Shell/CommandSearch.h"
#include "Shell/ShellState.h"
#include "Shell/Volume.h"
#include "Supervisor/WorkerProgram.h"
#include "Support/Utf.h"

#include <algorithm>

namespace host::tool {
namespace {

struct MachineWorker {
  std::uint16_t machine;
  std::string_view program;  // as the build names it
};

constexpr MachineWorker kMachineWorkers[] = {
    {pe::kMachineI386, "uefi-host-worker-ia32"},
    {pe::kMachineAmd64, "uefi-host-worker-x64"},
};

// The machine of the configuration uefi-host was built in, whose worker runs
// what names no image of another: the 32-bit configuration's supervisor is a
// 64-bit program too, and its own worker the IA32 one.
#if defined(UEFI_HOST_BOTH_WIDTHS)
constexpr std::uint16_t kOwnMachine = pe::kMachineI386;
#else
constexpr std::uint16_t kOwnMachine = pe::kHostMachine;
#endif

}  // namespace

std::expected<std::filesystem::path, std::string> workerForMachine(std::uint16_t machine) {
  const auto found = std::ranges::find(kMachineWorkers, machine, &MachineWorker::machine);
  if (found == std::end(kMachineWorkers)) return std::unexpected("no worker runs images of that machine");
  return supervisor::workerProgram(found->program);
}

const shell::Environment& WorkerChoice::environmentOf(const std::string& shellState) {
  if (stateText_ != shellState) {
    // A state that does not read is one no worker resumes either: the line starts from a fresh shell's.
    auto parsed = shellState.empty() ? std::expected<shell::ShellState, std::string>(std::unexpect)
                                     : shell::parseShellState(shellState);
    environment_ = parsed ? std::move(parsed->environment) : shell::Environment();
    stateText_ = shellState;
  }
  return environment_;
}

std::optional<std::uint16_t> WorkerChoice::commandMachine(std::string_view line, const std::string& shellState) {
  const auto text = fromUtf8(line);
  if (!text) return std::nullopt;
  const auto command = shell::firstImageOfLine(shell::Volume(*files_), environmentOf(shellState), *text);
  if (!command) return std::nullopt;
  const auto bytes = pe::readImageFile(command->file.descriptor());
  if (!bytes) return std::nullopt;
  const auto headers = pe::parseHeaders(*bytes);
  if (!headers) return std::nullopt;
  return headers->file.Machine;
}

std::expected<std::filesystem::path, std::string> WorkerChoice::workerFor(std::string_view line,
                                                                          const std::string& shellState) {
  const auto machine = commandMachine(line, shellState);
  if (machine && *machine != kOwnMachine) {
    if (auto program = workerForMachine(*machine)) return program;
  }
  return workerForMachine(kOwnMachine);
}

std::uint16_t workerMachine(const std::filesystem::path& program) {
  const auto found = std::ranges::find(kMachineWorkers, program.filename().string(), &MachineWorker::program);
  return found == std::end(kMachineWorkers) ? kOwnMachine : found->machine;
}

}  // namespace host::tool
