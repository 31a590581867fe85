/*
 * Records a folder's mode at construction, then compares and restores it through the same
 * descriptor, so that a renamed folder is still the one put back.
 */
#include "Supervisor/VolumeFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host::supervisor {
namespace {

// Permission, set-ID and sticky bits, without the file type that st_mode also carries.
constexpr mode_t kModeBits = 07777;

std::optional<mode_t> modeOf(int folder) {
  struct stat status {};
  if (fstat(folder, &status) != 0) return std::nullopt;
  return status.st_mode & kModeBits;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace

VolumeFolderMode::VolumeFolderMode(int folder) : folder_(folder), mode_(modeOf(folder)) {}

std::optional<std::string> VolumeFolderMode::putBack(std::string_view command) const {
  const auto now = modeOf(folder_);
  // If either reading failed there is nothing to compare, and the folder is left alone without a
  // note.
  if (!mode_ || !now || *now == *mode_) return std::nullopt;
  const std::string changed = std::string(command) + " changed the volume folder's mode to " + octal(*now);
  if (fchmod(folder_, *mode_) != 0) return changed + ", which cannot be put back: " + std::strerror(errno);
  return changed + ": put back to " + octal(*mode_);
}

}  // namespace host::supervisor
