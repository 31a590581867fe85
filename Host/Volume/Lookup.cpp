/*
 * Walks a path one component at a time, with a queue of steps still to take and a stack of open
 * directories from the root to the current one. The stack holds one element more than the list of
 * names gathered so far: ".." pops both, a descent pushes both. A link puts the parts of its
 * target at the head of the queue, where they meet the same checks as the caller's components. The
 * walk returns at its last name, or falls through when it ends on a directory already entered.
 */
#include "Volume/Lookup.h"

#include "Support/CaseFold.h"
#include "Support/Utf.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace host::volume {
namespace {

// Links followed in one lookup before it is refused as a loop.
constexpr int kMaxLinks = 8;

struct Step {
  std::string name;
  bool fromLink;  // ".." past the root is then a way out, not merely absent
};

// readlinkat cuts a long target without an error and adds no NUL, so a result that fills the
// buffer counts as cut: a target of exactly 256 bytes is read again with 512.
std::optional<std::string> readLink(int directory, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(directory, name.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::optional<std::string> findName(int directory, const std::string& name) {
  struct stat status {};
  if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // Opening "." anew gives the listing its own read position and leaves `directory` with the
  // caller, since fdopendir takes over the descriptor it is given.
  const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listed), closedir);
  if (!dir) {
    close(listed);
    return std::nullopt;
  }
  std::optional<std::string> first;
  while (const dirent* entry = readdir(dir.get())) {
    // Without an exact match, asking for "readme" beside "README" and "Readme" gives "README", as
    // 'E' sorts before 'e'.
    if (equalIgnoringCase(entry->d_name, name) && (!first || entry->d_name < *first)) first = entry->d_name;
  }
  return first;
}

std::expected<Entry, EFI_STATUS> lookUp(int root, const VolumePath& path, bool mayBeAbsent) {
  std::vector<VolumeFd> directories;
  directories.push_back(VolumeFd::borrowed(root));
  VolumePath names;
  std::deque<Step> pending;
  for (const auto& component : path) {
    // '/' would be a path to openat, not a name.
    if (component.find(u'/') != component.npos) return std::unexpected(EFI_NOT_FOUND);
    pending.push_back({toUtf8(component), false});
  }
  int links = 0;
  while (!pending.empty()) {
    const Step step = std::move(pending.front());
    pending.pop_front();
    if (step.name.empty() || step.name == ".") continue;
    if (step.name == "..") {
      if (directories.size() == 1) return std::unexpected(step.fromLink ? EFI_ACCESS_DENIED : EFI_NOT_FOUND);
      directories.pop_back();
      names.pop_back();
      continue;
    }
    const int here = directories.back().get();
    const bool last = pending.empty();
    const auto name = findName(here, step.name);
    if (!name) {
      const auto asked = fromUtf8(step.name);
      // A dangling link can end here too: the Entry then names the missing target in the target's
      // directory, not the link.
      if (!last || !mayBeAbsent || !asked) return std::unexpected(EFI_NOT_FOUND);
      names.push_back(*asked);
      return Entry{std::move(directories.back()), step.name, std::move(names), std::nullopt};
    }
    struct stat status {};
    if (fstatat(here, name->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(EFI_NOT_FOUND);
    if (S_ISLNK(status.st_mode)) {
      const auto target = readLink(here, *name);
      // The count runs over the whole lookup: the eighth link is followed, the ninth refused.
      if (!target || target->empty() || target->front() == '/' || ++links > kMaxLinks) {
        return std::unexpected(EFI_ACCESS_DENIED);
      }
      std::vector<Step> steps;
      // "a/" yields "a" and an empty step. The empty one is skipped later, but while it is queued
      // "a" is not last and so must be a directory.
      for (std::size_t start = 0; start <= target->size();) {
        const std::size_t end = std::min(target->find('/', start), target->size());
        steps.push_back({target->substr(start, end - start), true});
        start = end + 1;
      }
      pending.insert(pending.begin(), steps.begin(), steps.end());
      continue;
    }
    const auto shown = fromUtf8(*name);
    if (!shown) return std::unexpected(EFI_NOT_FOUND);  // no UCS-2 name can ask for it
    if (last) {
      names.push_back(*shown);
      return Entry{std::move(directories.back()), *name, std::move(names), status};
    }
    if (!S_ISDIR(status.st_mode)) return std::unexpected(EFI_NOT_FOUND);
    UniqueFd next(openat(here, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(EFI_NOT_FOUND);
    directories.push_back(std::move(next));
    names.push_back(*shown);
  }
  // The path ended on a directory reached by "..", a link, or no step at all.
  struct stat status {};
  if (directories.size() == 1) {
    if (fstat(root, &status) != 0) return std::unexpected(EFI_DEVICE_ERROR);
    return Entry{VolumeFd{}, {}, {}, status};
  }
  // The top of the stack is the directory itself, so the one below is its parent. The walk kept no
  // status for it, hence the new fstatat.
  const std::string name = toUtf8(names.back());
  VolumeFd& parent = directories[directories.size() - 2];
  if (fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(EFI_NOT_FOUND);
  return Entry{std::move(parent), name, std::move(names), status};
}

}  // namespace host::volume
