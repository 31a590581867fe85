#include "Shell/ShellPath.h"
#include "Support/CaseFold.h"

#include <algorithm>

namespace host::shell {
namespace {

constexpr bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool startsWithVolume(std::u16string_view text) {
  return text.size() >= kVolumeName.size() && equalIgnoringCase(text.substr(0, kVolumeName.size()), kVolumeName);
}

void appendComponents(std::vector<std::u16string>& components, std::u16string_view text) {
  // With <=, an empty text or a trailing separator still yields an empty last component, which
  // volumeComponents drops.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::find_if(text.begin() + start, text.end(), isSeparator) - text.begin();
    components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool isAbsolutePath(std::u16string_view typed) {
  return startsWithVolume(typed) || (!typed.empty() && isSeparator(typed.front()));
}

std::optional<std::vector<std::u16string>> volumeComponents(std::u16string_view currentDirectory,
                                                            std::u16string_view typed) {
  std::u16string_view rest = typed;
  // "FS0:a" is a in FS0:'s current directory, which is the shell's own: there is one volume.
  if (startsWithVolume(rest)) rest.remove_prefix(kVolumeName.size());
  if (rest.find(u':') != rest.npos) return std::nullopt;  // another device, which this platform lacks
  const bool fromRoot = !rest.empty() && isSeparator(rest.front());

  std::vector<std::u16string> raw;
  if (!fromRoot && !currentDirectory.empty()) appendComponents(raw, currentDirectory);
  appendComponents(raw, rest);
  std::vector<std::u16string> components;
  for (auto& component : raw) {
    if (component.empty() || component == u".") continue;
    // From current directory a\b, typing ..\c gives a, b, .., c and ends as a, c. A .. with
    // nothing left to remove fails the whole path instead of staying at the root.
    if (component == u"..") {
      if (components.empty()) return std::nullopt;
      components.pop_back();
      continue;
    }
    components.push_back(std::move(component));
  }
  return components;
}

bool namesVolume(std::u16string_view mapping) {
  if (mapping.ends_with(u':')) mapping.remove_suffix(1);
  const std::u16string_view name = kVolumeName.substr(0, kVolumeName.size() - 1);
  return equalIgnoringCase(mapping, name);
}

std::u16string joinComponents(const std::vector<std::u16string>& components) {
  std::u16string joined;
  for (const auto& component : components) joined += (joined.empty() ? u"" : u"\\") + component;
  return joined;
}

}  // namespace host::shell
