#include "Shell/Volume.h"

#include "Support/Utf.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace host::shell {
namespace {

constexpr std::u16string_view kDevice = u"FS0:";
constexpr std::u16string_view kDefaultExtension = u".efi";

constexpr char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }
constexpr char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() &&
         std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, [](char16_t c) { return foldAscii(c); },
                            [](char16_t c) { return foldAscii(c); });
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, [](char c) { return foldAscii(c); }, [](char c) { return foldAscii(c); });
}

constexpr bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The entry of `folder` named `name` without regard to case: an exact match
// wins, then the first in byte order, so the choice never depends on readdir order.
std::optional<std::filesystem::path> findEntry(const std::filesystem::path& folder, const std::string& name,
                                               Volume::Kind kind) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir.get())) {
    if (equalIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  std::ranges::sort(matches);
  if (const auto exact = std::ranges::find(matches, name); exact != matches.end()) std::rotate(matches.begin(), exact, exact + 1);
  for (const auto& match : matches) {
    std::error_code error;
    const auto path = folder / match;
    const bool fits = kind == Volume::Kind::Folder ? std::filesystem::is_directory(path, error)
                      : kind == Volume::Kind::File ? std::filesystem::is_regular_file(path, error)
                                                   : std::filesystem::exists(path, error);
    if (fits) return path;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Volume, std::string> Volume::open(const std::filesystem::path& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::unexpected("cannot open volume " + folder.string() + ": " + std::strerror(errno));
  return Volume(folder);
}

std::optional<ResolvedCommand> Volume::resolve(std::u16string_view typed) const {
  std::u16string_view rest = typed;
  if (startsWithIgnoringCase(rest, kDevice)) rest.remove_prefix(kDevice.size());
  if (rest.find(u':') != rest.npos) return std::nullopt;  // another device, which this platform lacks
  while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);

  std::vector<std::u16string> components;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::find_if(rest.begin() + start, rest.end(), isSeparator) - rest.begin();
    components.emplace_back(rest.substr(start, end - start));
    if (end == rest.size()) break;
    start = end + 1;
  }
  for (const auto& component : components) {
    if (component.empty() || component == u"." || component == u"..") return std::nullopt;
  }
  const bool appended = components.back().find(u'.') == std::u16string::npos;
  if (appended) components.back() += kDefaultExtension;

  std::filesystem::path path = folder_;
  std::u16string shown;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const auto found =
        findEntry(path, toUtf8(components[i]), i + 1 < components.size() ? Volume::Kind::Folder : Volume::Kind::File);
    if (!found) return std::nullopt;
    path = *found;
    shown += (i ? u"\\" : u"") + components[i];
  }
  return ResolvedCommand{path, std::u16string(kDevice) + u"\\" + shown, toUtf8(shown)};
}

std::optional<std::filesystem::path> Volume::locate(const std::vector<std::u16string>& components, Kind kind) const {
  std::filesystem::path path = folder_;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const auto& component = components[i];
    if (component.empty() || component == u"." || component == u"..") return std::nullopt;
    const auto found = findEntry(path, toUtf8(component), i + 1 < components.size() ? Kind::Folder : kind);
    if (!found) return std::nullopt;
    path = *found;
  }
  return path;
}

}  // namespace host::shell
