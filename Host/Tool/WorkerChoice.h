// Which worker program runs a command line: the one for the machine of the
// image the line starts, so that one uefi-host runs IA32 and X64 images alike.
#ifndef HOST_TOOL_WORKER_CHOICE_H_
#define HOST_TOOL_WORKER_CHOICE_H_

#include "Shell/Environment.h"
#include "Volume/VolumeFiles.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::tool {

// The worker program of a machine beside uefi-host, by the name the build gives it; an error when there is none.
std::expected<std::filesystem::path, std::string> workerForMachine(std::uint16_t machine);

class WorkerChoice {
 public:
  // The files outlive the choice.
  explicit WorkerChoice(const volume::VolumeFiles& files) : files_(&files) {}

  // The machine of the image the line starts first, found as the shell
  // finds it from `shellState` (the carried state the line's worker resumes:
  // its current directory, path and aliases; empty: a shell just started).
  // None when the line starts no sound image first (a built-in, a script).
  std::optional<std::uint16_t> commandMachine(std::string_view line, const std::string& shellState);

  // The worker for that machine. The configuration's own one when the line
  // names no sound image or no worker of its machine is installed: it then
  // refuses the image itself, in the one line that names both machines.
  std::expected<std::filesystem::path, std::string> workerFor(std::string_view line, const std::string& shellState);

 private:
  const shell::Environment& environmentOf(const std::string& shellState);

  const volume::VolumeFiles* files_;
  // The last state read, kept: most lines leave it as they found it.
  std::optional<std::string> stateText_;
  shell::Environment environment_;
};

// The machine of the images a worker workerFor chose runs, by its name: the
// width the supervisor names that worker's statuses in.
std::uint16_t workerMachine(const std::filesystem::path& program);

}  // namespace host::tool

#endif
