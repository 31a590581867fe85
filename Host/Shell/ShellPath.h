// Paths as the shell takes them: "FS0:\a\b", "\a\b" from the volume's root,
// "a\b" from the current directory, '/' accepted for '\', "." and "..".
#ifndef HOST_SHELL_SHELL_PATH_H_
#define HOST_SHELL_SHELL_PATH_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

inline constexpr std::u16string_view kVolumeName = u"FS0:";

// The components below the volume's root that `typed` names, seen from
// `currentDirectory` ('\'-separated, empty for the root). None when it names
// another device or climbs above the root: nothing outside the volume has a name.
std::optional<std::vector<std::u16string>> volumeComponents(std::u16string_view currentDirectory,
                                                            std::u16string_view typed);

// True when `typed` starts at a device or at the root, rather than at the current directory.
bool isAbsolutePath(std::u16string_view typed);

// "FS0" or "FS0:", without regard to case: the name of the one volume.
bool namesVolume(std::u16string_view mapping);

std::u16string joinComponents(const std::vector<std::u16string>& components);

}  // namespace host::shell

#endif
