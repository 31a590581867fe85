// File names with the shell's wildcards, as its file-list members and the
// EFI Shell 1.x FileMetaArg expand them: UnicodeCollation's patterns
// (Support/MetaPattern.h), * any run, ? one character, [abc] one of a set,
// [a-z] of a range, all without regard to case.
#ifndef HOST_SHELL_WILDCARDS_H_
#define HOST_SHELL_WILDCARDS_H_

#include "Volume/VolumeFiles.h"

#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

bool hasWildcard(std::u16string_view component);
bool matchesWildcard(std::u16string_view pattern, std::u16string_view name);

// The names in a directory of the volume, "." and ".." left out, in name order without regard to case.
std::vector<std::u16string> namesIn(const volume::VolumeFiles& files, const volume::VolumePath& directory);

// Every volume path a pattern's components match, with the names as stored.
std::vector<volume::VolumePath> expandWildcards(const volume::VolumeFiles& files, const volume::VolumePath& pattern);

}  // namespace host::shell

#endif
