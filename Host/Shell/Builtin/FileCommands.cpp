// The commands that change files: mkdir, cp, mv, rm and touch, through the
// volume's services as an image reaches them. Each names what it acts on as
// the real shell does ("FS0:\d1\x.efi") and refuses a path out of the volume.
#include "Shell/Builtin/Commands.h"
#include "Shell/Builtin/VolumeAccess.h"
#include "Shell/Shell.h"

#include <algorithm>

namespace host::shell {
namespace {

using volume::VolumePath;

constexpr std::u16string_view kOk = u"- [ok]\r\n";

// Whether `inner` is `outer` or lies below it.
bool within(const VolumePath& inner, const VolumePath& outer) {
  return inner.size() >= outer.size() &&
         std::ranges::equal(outer, std::span(inner).first(outer.size()), equalIgnoringCase);
}

bool isDotEntry(const EntryInfo& entry) { return entry.name == u"." || entry.name == u".."; }

VolumePath below(VolumePath path, std::u16string_view name) {
  path.emplace_back(name);
  return path;
}

EFI_STATUS copyFile(Shell& shell, const VolumePath& from, const VolumePath& to) {
  const auto source = openOnVolume(shell, from, OpenMode::Read);
  if (!source) return source.error();
  const auto bytes = source->readAll();
  if (!bytes) return bytes.error();
  const auto target = openOnVolume(shell, to, OpenMode::CreateFile);
  if (!target) return target.error();
  auto info = target->info();
  if (!info) return info.error();
  if (info->isFolder()) return EFI_ACCESS_DENIED;
  if (info->size != 0) {
    info->size = 0;
    if (const EFI_STATUS status = target->setInfo(*info); EFI_ERROR(status)) return status;
  }
  return target->writeAll(*bytes);
}

EFI_STATUS copyTree(Shell& shell, const VolumePath& from, const VolumePath& to) {
  const auto source = openOnVolume(shell, from, OpenMode::Read);
  if (!source) return source.error();
  const auto entries = source->entries();
  if (!entries) return entries.error();
  if (const auto folder = openOnVolume(shell, to, OpenMode::CreateFolder); !folder) return folder.error();
  for (const EntryInfo& entry : *entries) {
    if (isDotEntry(entry)) continue;
    const EFI_STATUS status = entry.isFolder() ? copyTree(shell, below(from, entry.name), below(to, entry.name))
                                               : copyFile(shell, below(from, entry.name), below(to, entry.name));
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// A folder's contents first, then the folder.
EFI_STATUS removeTree(Shell& shell, const VolumePath& path, bool isFolder) {
  if (isFolder) {
    const auto folder = openOnVolume(shell, path, OpenMode::Read);
    if (!folder) return folder.error();
    const auto entries = folder->entries();
    if (!entries) return entries.error();
    for (const EntryInfo& entry : *entries) {
      if (isDotEntry(entry)) continue;
      if (const EFI_STATUS status = removeTree(shell, below(path, entry.name), entry.isFolder()); status) return status;
    }
  }
  auto file = openOnVolume(shell, path, OpenMode::Write);
  if (!file) return file.error();
  return file->remove();
}

EFI_STATUS touchTree(Shell& shell, const VolumePath& path, bool recursive, const EFI_TIME& now) {
  const auto file = openOnVolume(shell, path, OpenMode::Write);
  if (!file) return file.error();
  auto info = file->info();
  if (!info) return info.error();
  const bool isFolder = info->isFolder();
  info->modified = now;
  if (const EFI_STATUS status = file->setInfo(*info); EFI_ERROR(status)) return status;
  if (!recursive || !isFolder) return EFI_SUCCESS;
  const auto entries = file->entries();
  if (!entries) return entries.error();
  for (const EntryInfo& entry : *entries) {
    if (isDotEntry(entry)) continue;
    if (const EFI_STATUS status = touchTree(shell, below(path, entry.name), true, now); status) return status;
  }
  return EFI_SUCCESS;
}

// What a source and a destination of cp or mv come to: the destination's
// path, inside it when it is a folder.
struct Move {
  VolumePath from;
  VolumePath to;
  bool isFolder;
};

std::expected<Move, BuiltinResult> planMove(Shell& shell, std::u16string_view command, std::u16string_view typedFrom,
                                            const VolumePath& destination, bool intoFolder) {
  const auto from = shellComponents(shell, typedFrom);
  const auto source = from ? entryAt(shell, *from) : std::nullopt;
  if (!source) return std::unexpected(cannotOpen(shell, command, typedFrom));
  VolumePath to = intoFolder ? below(destination, from->empty() ? u"" : from->back()) : destination;
  if (from->empty() || within(to, *from)) return std::unexpected(invalidArgument(shell, command, typedFrom));
  return Move{*from, std::move(to), source->isFolder()};
}

}  // namespace

BuiltinResult mkdirCommand(Shell& shell, Words words) {
  if (words.size() == 1) return fail(shell, u"mkdir: Too few arguments.", kShellInvalidParameter);
  for (const auto& typed : words.subspan(1)) {
    const auto path = shellComponents(shell, typed);
    if (path && entryAt(shell, *path)) {
      return fail(shell, u"Directory '" + typed + u"' already exists.", kShellAccessDenied);
    }
    if (!path || path->empty() || !openOnVolume(shell, *path, OpenMode::CreateFolder)) {
      return fail(shell, u"Creating directory '" + typed + u"' failed.", kShellAccessDenied);
    }
  }
  return shellResult(kShellSuccess);
}

BuiltinResult cpCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-r", u"-q"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  const auto& operands = parsed->operands;
  if (operands.size() < 2) return fail(shell, u"cp: Too few arguments.", kShellInvalidParameter);
  const auto destination = shellComponents(shell, operands.back());
  if (!destination) return invalidArgument(shell, u"cp", operands.back());
  const auto target = entryAt(shell, *destination);
  const bool intoFolder = target && target->isFolder();
  if (operands.size() > 2 && !intoFolder) return invalidArgument(shell, u"cp", operands.back());
  for (const auto& typed : std::span(operands).first(operands.size() - 1)) {
    const auto move = planMove(shell, u"cp", typed, *destination, intoFolder);
    if (!move) return move.error();
    if (move->isFolder && !parsed->has(u"-r")) {
      return fail(shell, u"cp: Cannot copy a directory without -r - '" + typed + u"'", kShellInvalidParameter);
    }
    const EFI_STATUS status =
        move->isFolder ? copyTree(shell, move->from, move->to) : copyFile(shell, move->from, move->to);
    if (EFI_ERROR(status)) {
      return fail(shell, u"cp: Cannot write file - '" + shownPath(move->to) + u"'", kShellAccessDenied);
    }
    if (!parsed->has(u"-q")) shell.print(kOk);
  }
  return shellResult(kShellSuccess);
}

BuiltinResult mvCommand(Shell& shell, Words words) {
  if (words.size() < 3) return fail(shell, u"mv: Too few arguments.", kShellInvalidParameter);
  const auto destination = shellComponents(shell, words.back());
  if (!destination) return invalidArgument(shell, u"mv", words.back());
  const auto target = entryAt(shell, *destination);
  const bool intoFolder = target && target->isFolder();
  if (words.size() > 3 && !intoFolder) return invalidArgument(shell, u"mv", words.back());
  for (const auto& typed : words.subspan(1, words.size() - 2)) {
    const auto move = planMove(shell, u"mv", typed, *destination, intoFolder);
    if (!move) return move.error();
    if (entryAt(shell, move->to)) {
      return fail(shell, u"mv: Destination file already exists - '" + shownPath(move->to) + u"'", kShellAccessDenied);
    }
    shell.print(u"Moving " + shownPath(move->from) + u" -> " + shownPath(move->to) + u"\r\n");
    const auto file = openOnVolume(shell, move->from, OpenMode::Write);
    auto info = file ? file->info() : std::unexpected(file.error());
    if (info) info->name = volume::pathText(move->to);
    if (!info || EFI_ERROR(file->setInfo(*info))) return fail(shell, u"- [failed]", kShellAccessDenied);
    shell.print(kOk);
  }
  return shellResult(kShellSuccess);
}

BuiltinResult rmCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-q"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.empty()) return fail(shell, u"rm: Too few arguments.", kShellInvalidParameter);
  const bool quiet = parsed->has(u"-q");
  for (const auto& typed : parsed->operands) {
    const auto path = shellComponents(shell, typed);
    const auto entry = path ? entryAt(shell, *path) : std::nullopt;
    if (!entry) return cannotOpen(shell, u"rm", typed);
    // The root, and the folder the shell stands in or one above it, stay.
    const auto current = shellComponents(shell, u".");
    if (path->empty() || (current && within(*current, *path))) return invalidArgument(shell, u"rm", typed);
    if (!quiet) shell.print(u"Deleting '" + shownPath(*path) + u"'\r\n");
    if (removeTree(shell, *path, entry->isFolder()) != EFI_SUCCESS) {
      return fail(shell, u"Delete failed.", kShellAccessDenied);
    }
    if (!quiet) shell.print(u"Delete successful.\r\n");
  }
  return shellResult(kShellSuccess);
}

BuiltinResult touchCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-r"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.empty()) return fail(shell, u"touch: Too few arguments.", kShellInvalidParameter);
  const EFI_TIME now = clockNow(shell);
  for (const auto& typed : parsed->operands) {
    const auto path = shellComponents(shell, typed);
    if (!path || !entryAt(shell, *path)) return invalidArgument(shell, u"touch", typed);
    if (EFI_ERROR(touchTree(shell, *path, parsed->has(u"-r"), now))) {
      return fail(shell, u"touch: Access denied - '" + typed + u"'", kShellAccessDenied);
    }
  }
  return shellResult(kShellSuccess);
}

}  // namespace host::shell
