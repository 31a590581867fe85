#include "Shell/Environment.h"

#include <algorithm>
#include <cstdio>

namespace host::shell {
namespace {

struct Default {
  std::u16string_view name;
  std::u16string_view value;
  bool readOnly;
};

// What a real UEFI Shell 2.2 starts with.
constexpr Default kDefaultVariables[] = {
    {u"path", u"FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\", false},
    {u"lasterror", u"0x0", true},
    {u"uefishellversion", u"2.2", true},
    {u"uefishellsupport", u"3", true},
};

constexpr Default kDefaultAliases[] = {
    {u"dir", u"ls", false},
    {u"cat", u"type", false},
};

constexpr std::u16string_view kVolumeRoot = u"FS0:\\";

// Shared by variables and aliases. `key` must already be folded, while `name` keeps the caller's
// spelling for display.
SetResult store(std::map<std::u16string, Variable>& table, std::u16string key, std::u16string_view name,
                std::u16string_view value, bool isVolatile, bool byShell) {
  const auto existing = table.find(key);
  // Tested before the empty value, so that a read-only variable can be neither changed nor deleted
  // from outside the shell.
  if (existing != table.end() && existing->second.readOnly && !byShell) return SetResult::ReadOnly;
  if (value.empty()) {
    if (existing == table.end()) return SetResult::Missing;
    table.erase(existing);
    return SetResult::Deleted;
  }
  if (existing != table.end()) {
    // Updated in place: the entry keeps its first spelling and its read-only flag, so setting
    // "PATH" still lists "path".
    existing->second.value = std::u16string(value);
    existing->second.isVolatile = isVolatile;
  } else {
    // `byShell` becomes the read-only flag, so a variable first created by the shell is closed to
    // `set` from then on.
    table.emplace(std::move(key), Variable{std::u16string(name), std::u16string(value), isVolatile, byShell});
  }
  return SetResult::Set;
}

}  // namespace

std::u16string lastErrorText(UINT64 status) {
  // The real shells show a status's low 32 bits: all of it on IA32
  // (0x80000002), on X64 the code without its error bit (0x2).
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(status & 0xFFFFFFFF));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Folds A to Z alone; letters outside ASCII must match exactly.
std::u16string Environment::key(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
  }
  return folded;
}

Environment::Environment() {
  for (const auto& variable : kDefaultVariables) {
    variables_.emplace(key(variable.name), Variable{std::u16string(variable.name), std::u16string(variable.value), true,
                                                    variable.readOnly});
  }
  for (const auto& alias : kDefaultAliases) {
    aliases_.emplace(key(alias.name), Variable{std::u16string(alias.name), std::u16string(alias.value), true, false});
  }
  setCurrentDirectory({});
}

const Variable* Environment::find(std::u16string_view name) const {
  const auto found = variables_.find(key(name));
  return found == variables_.end() ? nullptr : &found->second;
}

SetResult Environment::set(std::u16string_view name, std::u16string_view value, bool isVolatile) {
  return store(variables_, key(name), name, value, isVolatile, false);
}

void Environment::setByShell(std::u16string_view name, std::u16string value) {
  store(variables_, key(name), name, value, true, true);
}

// The pointers lead into the map's nodes: they survive other insertions, but not the deletion of
// their own variable.
std::vector<const Variable*> Environment::all() const {
  std::vector<const Variable*> list;
  for (const auto& [key, variable] : variables_) list.push_back(&variable);
  return list;
}

void Environment::setLastError(UINT64 status) { setByShell(u"lasterror", lastErrorText(status)); }

const Variable* Environment::findAlias(std::u16string_view alias) const {
  const auto found = aliases_.find(key(alias));
  return found == aliases_.end() ? nullptr : &found->second;
}

std::vector<const Variable*> Environment::allAliases() const {
  std::vector<const Variable*> list;
  for (const auto& [key, alias] : aliases_) list.push_back(&alias);
  return list;
}

SetResult Environment::setAlias(std::u16string_view alias, std::u16string_view command, bool isVolatile) {
  return store(aliases_, key(alias), alias, command, isVolatile, false);
}

void Environment::setCurrentDirectory(std::u16string directory) {
  currentDirectory_ = std::move(directory);
  currentDirectoryPath_ = std::u16string(kVolumeRoot) + currentDirectory_;
  currentDirectoryMapped_ =
      currentDirectory_.empty() ? std::u16string(kVolumeRoot.substr(0, kVolumeRoot.size() - 1)) : currentDirectoryPath_;
}

EnvironmentOverlay::EnvironmentOverlay(Environment& environment,
                                       std::span<const std::pair<std::u16string, std::u16string>> settings)
    : environment_(environment) {
  for (const auto& [name, value] : settings) {
    const Variable* existing = environment_.find(name);
    // Not recorded in `before_` either, so the destructor leaves it alone too.
    if (existing && existing->readOnly) continue;
    before_.emplace_back(name, existing ? std::optional(*existing) : std::nullopt);
    environment_.set(name, value, true);
  }
}

EnvironmentOverlay::~EnvironmentOverlay() {
  // Last first, so that a name set twice ends as it was before both.
  for (auto entry = before_.rbegin(); entry != before_.rend(); ++entry) {
    const auto& [name, was] = *entry;
    // A variable that did not exist is put back as an empty value, which deletes it. That is
    // unambiguous, since `store` keeps no empty values.
    environment_.set(name, was ? std::u16string_view(was->value) : std::u16string_view(), !was || was->isVolatile);
  }
}

}  // namespace host::shell
