/*
 * Turns a path whose components may hold wildcards into the paths that match on the volume.
 * expandWildcards carries a list of paths matched so far and extends it by one component per
 * round: a plain component is looked up under each path, a wildcard one is matched against what
 * namesIn lists there. A path that finds nothing drops out, so a pattern without a match gives an
 * empty list.
 */
#include "Shell/Wildcards.h"

#include "Support/CaseFold.h"
#include "Support/MetaPattern.h"
#include "Volume/Lookup.h"

#include <algorithm>

namespace host::shell {
bool hasWildcard(std::u16string_view component) { return component.find_first_of(u"*?[") != component.npos; }

bool matchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  return matchesMetaPattern(pattern, name);
}

std::vector<std::u16string> namesIn(const volume::VolumeFiles& files, const volume::VolumePath& directory) {
  std::vector<std::u16string> names;
  auto folder = files.open(volume::pathText(directory), {});
  // A base that turns out to be a file has no names, so a pattern going on below it matches
  // nothing rather than failing.
  if (!folder || !folder->isDirectory()) return names;
  for (auto entry = folder->peekEntry(); entry && *entry; folder->nextEntry(), entry = folder->peekEntry()) {
    if ((*entry)->name != u"." && (*entry)->name != u"..") names.push_back((*entry)->name);
  }
  // The host folder's order is no order at all: lists come out the same on every run.
  std::ranges::sort(names, [](std::u16string_view a, std::u16string_view b) { return lessIgnoringCase(a, b); });
  return names;
}

std::vector<volume::VolumePath> expandWildcards(const volume::VolumeFiles& files, const volume::VolumePath& pattern) {
  // One empty path, the root, to extend: an empty list would leave the loop nothing to build on. A
  // pattern without components gives back this root.
  std::vector<volume::VolumePath> found = {{}};
  for (const auto& component : pattern) {
    std::vector<volume::VolumePath> next;
    for (const auto& base : found) {
      if (!hasWildcard(component)) {
        auto candidate = base;
        candidate.push_back(component);
        if (const auto entry = volume::lookUp(files.root(), candidate, false); entry && entry->status) {
          next.push_back(entry->path);
        }
        continue;
      }
      for (const auto& name : namesIn(files, base)) {
        if (!matchesWildcard(component, name)) continue;
        auto candidate = base;
        candidate.push_back(name);
        next.push_back(std::move(candidate));
      }
    }
    found = std::move(next);
  }
  return found;
}

}  // namespace host::shell
