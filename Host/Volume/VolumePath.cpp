/*
 * Joins and prints volume paths purely as text, without touching the disk: "a\..\b" becomes "b"
 * even when "a" does not exist.
 */
#include "Volume/VolumePath.h"

namespace host::volume {

std::expected<VolumePath, EFI_STATUS> joinPath(const VolumePath& from, std::u16string_view path) {
  VolumePath joined = path.starts_with(u'\\') ? VolumePath{} : from;
  std::size_t start = 0;
  // The bound is inclusive so that an empty path or a trailing '\' gives one last empty component;
  // end + 1 then passes the size and stops the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    const std::u16string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      if (joined.empty()) return std::unexpected(EFI_NOT_FOUND);
      joined.pop_back();
      continue;
    }
    joined.emplace_back(component);
  }
  return joined;
}

std::u16string pathText(const VolumePath& path) {
  if (path.empty()) return u"\\";
  std::u16string text;
  for (const auto& component : path) text += u"\\" + component;
  return text;
}

}  // namespace host::volume
