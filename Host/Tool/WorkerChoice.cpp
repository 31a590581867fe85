#include "Tool/WorkerChoice.h"

#include "Pe/PeHeaders.h"
#include "Pe/PeImage.h"
#include "Shell/CommandLine.h"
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

std::string_view programOf(std::uint16_t machine) {
  const auto found = std::ranges::find(kMachineWorkers, machine, &MachineWorker::machine);
  return found == std::end(kMachineWorkers) ? std::string_view() : found->program;
}

}  // namespace

std::optional<std::uint16_t> commandMachine(const volume::VolumeFiles& files, std::string_view line) {
  // Only the first word names the image: the rest of the line, however long, is not read.
  const auto text = fromUtf8(line.substr(0, shell::wordsEnd(line, 1)));
  if (!text) return std::nullopt;
  const auto words = shell::splitLine(*text, 1);
  if (!words || words->size() == 0) return std::nullopt;
  const auto command = shell::Volume(files).resolve(words->word(0));
  if (!command) return std::nullopt;
  const auto bytes = pe::readImageFile(command->file.descriptor());
  if (!bytes) return std::nullopt;
  const auto headers = pe::parseHeaders(*bytes);
  if (!headers) return std::nullopt;
  return headers->file.Machine;
}

std::expected<std::filesystem::path, std::string> workerFor(const volume::VolumeFiles& files, std::string_view line) {
  const auto machine = commandMachine(files, line);
  if (machine && *machine != kOwnMachine) {
    if (const std::string_view other = programOf(*machine); !other.empty()) {
      if (auto program = supervisor::workerProgram(other)) return program;
    }
  }
  return supervisor::workerProgram(programOf(kOwnMachine));
}

std::uint16_t workerMachine(const std::filesystem::path& program) {
  const auto found = std::ranges::find(kMachineWorkers, program.filename().string(), &MachineWorker::program);
  return found == std::end(kMachineWorkers) ? kOwnMachine : found->machine;
}

}  // namespace host::tool
