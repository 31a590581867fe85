// The disk images of a run (--disk), opened by the supervisor, which hands
// each worker their descriptors: a worker never opens a host path itself.
// Only a regular file of whole 512-byte blocks is taken: a device, a pipe or
// a folder is refused, as is a file whose last block is cut short.
#ifndef HOST_SUPERVISOR_DISK_FILES_H_
#define HOST_SUPERVISOR_DISK_FILES_H_

#include "Support/UniqueFd.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace host::supervisor {

// Each file, for reading and writing unless `readOnly`, in order; the error is one line naming the file.
std::expected<std::vector<UniqueFd>, std::string> openDiskFiles(std::span<const std::filesystem::path> files,
                                                                bool readOnly);

}  // namespace host::supervisor

#endif
