// Paths on the volume as UEFI writes them: components separated by '\', from
// the root when the path begins with one, else from a directory.
#ifndef HOST_VOLUME_VOLUME_PATH_H_
#define HOST_VOLUME_VOLUME_PATH_H_

#include <Uefi.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host::volume {

// The names from the root down; empty for the root itself.
using VolumePath = std::vector<std::u16string>;

// `path` taken from the directory `from`: "." stays, ".." goes up, empty
// components are skipped. Going above the root is EFI_NOT_FOUND: a FAT root has
// no "..", and nothing outside the volume can be named.
std::expected<VolumePath, EFI_STATUS> joinPath(const VolumePath& from, std::u16string_view path);

// "\" for the root, else "\a\b".
std::u16string pathText(const VolumePath& path);

}  // namespace host::volume

#endif
