// Which worker program runs a command line: the one for the machine of the
// image the line starts, so that one uefi-host runs IA32 and X64 images alike.
#ifndef HOST_TOOL_WORKER_CHOICE_H_
#define HOST_TOOL_WORKER_CHOICE_H_

#include "Volume/VolumeFiles.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::tool {

// The machine of the image the line's first word names on the volume, found
// as the shell finds it; none when the line names no sound image.
std::optional<std::uint16_t> commandMachine(const volume::VolumeFiles& files, std::string_view line);

// The worker beside uefi-host for that machine. The configuration's own one when the
// line names no sound image or no worker of its machine is installed: it then
// refuses the image itself, in the one line that names both machines.
std::expected<std::filesystem::path, std::string> workerFor(const volume::VolumeFiles& files, std::string_view line);

// The machine of the images a worker workerFor chose runs, by its name: the
// width the supervisor names that worker's statuses in.
std::uint16_t workerMachine(const std::filesystem::path& program);

}  // namespace host::tool

#endif
