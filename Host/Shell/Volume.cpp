/*
 * Turns a typed command name into an open file with its host path and shown names, and tells
 * whether a path exists in the volume. Resolving strips the device and leading separators, splits
 * and checks the components, and only then opens the file. The existence check looks the path up
 * without opening it.
 */
#include "Shell/Volume.h"

#include "Support/CaseFold.h"
#include "Support/Utf.h"
#include "Volume/Lookup.h"

#include <sys/stat.h>

#include <algorithm>

namespace host::shell {
namespace {

constexpr std::u16string_view kDevice = u"FS0:";
constexpr std::u16string_view kDefaultExtension = u".efi";

constexpr bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

std::expected<ResolvedCommand, EFI_STATUS> Volume::resolve(std::u16string_view typed) const {
  std::u16string_view rest = typed;
  if (startsWithIgnoringCase(rest, kDevice)) rest.remove_prefix(kDevice.size());
  if (rest.find(u':') != rest.npos) return std::unexpected(EFI_NOT_FOUND);  // another device, which this platform lacks
  while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);

  volume::VolumePath components;
  // "dir//app" gives "dir", an empty component and "app", and a name with nothing left gives one
  // empty component; both are refused below. At least one component is added, so back() is valid.
  for (std::size_t start = 0;;) {
    const std::size_t end = std::find_if(rest.begin() + start, rest.end(), isSeparator) - rest.begin();
    components.emplace_back(rest.substr(start, end - start));
    if (end == rest.size()) break;
    start = end + 1;
  }
  for (const auto& component : components) {
    if (component.empty() || component == u"." || component == u"..") return std::unexpected(EFI_NOT_FOUND);
  }
  if (components.back().find(u'.') == std::u16string::npos) components.back() += kDefaultExtension;

  auto file = files_->open(volume::pathText(components), {});
  if (!file) return std::unexpected(file.error());
  if (file->isDirectory()) return std::unexpected(EFI_NOT_FOUND);
  std::filesystem::path path = files_->folder();
  // The host path takes its names from the opened file, while `shown` keeps the typed spelling.
  for (const auto& name : file->path()) path /= toUtf8(name);
  std::u16string shown;
  for (const auto& component : components) shown += u"\\" + component;
  return ResolvedCommand{path, std::move(*file), std::u16string(kDevice) + shown, shown, toUtf8(shown.substr(1))};
}

bool Volume::exists(const volume::VolumePath& path, Kind kind) const {
  const auto entry = volume::lookUp(files_->root(), path, false);
  if (!entry || !entry->status) return false;
  const auto mode = entry->status->st_mode;
  return kind == Kind::Either || (kind == Kind::Folder ? S_ISDIR(mode) : S_ISREG(mode));
}

}  // namespace host::shell
