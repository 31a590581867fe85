// Finds a volume path in the volume folder, confined to it: every step is an
// openat from the directory before it, names are matched without regard to
// ASCII case as on FAT, and a symbolic link is followed only while it stays
// inside the folder (relative, never above the root, at most a few deep).
#ifndef HOST_VOLUME_LOOKUP_H_
#define HOST_VOLUME_LOOKUP_H_

#include "Volume/VolumeFd.h"
#include "Volume/VolumePath.h"

#include <sys/stat.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace host::volume {

struct Entry {
  VolumeFd parent;                    // the directory holding it; none for the root
  std::string name;                   // its name there as stored, or as asked for when absent
  VolumePath path;                    // from the root, with the names as stored
  std::optional<struct stat> status;  // none: absent
};

// An absent last component is an Entry without status when `mayBeAbsent`,
// else EFI_NOT_FOUND; so is any absent or non-directory step before it.
// A link that leads out of the folder is EFI_ACCESS_DENIED.
std::expected<Entry, EFI_STATUS> lookUp(int root, const VolumePath& path, bool mayBeAbsent);

// The name of `directory` matching `name`: exactly, else without regard to
// ASCII case, the first in byte order so that readdir's order never decides.
std::optional<std::string> findName(int directory, const std::string& name);

}  // namespace host::volume

#endif
