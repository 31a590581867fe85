// The commands that show files: ls in the real shell's layout, type and
// attrib, through the volume's services as an image reaches them.
#include "Shell/Builtin/Commands.h"
#include "Shell/Builtin/VolumeAccess.h"
#include "Shell/Shell.h"
#include "Shell/Wildcards.h"
#include "Support/Ucs2Text.h"

#include <Guid/FileSystemInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstdio>
#include <cstring>

namespace host::shell {
namespace {

using volume::VolumePath;

// "01/01/2027  14:42", as ls dates an entry.
std::u16string dateAndTime(const EFI_TIME& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u  %02u:%02u", time.Month, time.Day, time.Year, time.Hour,
                time.Minute);
  return fromAscii(text);
}

bool hidden(const EntryInfo& entry) { return (entry.attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) != 0; }

struct Listing {
  bool all;        // -a: hidden and system files too
  bool recursive;  // -r: each folder below, after its parent
};

// One folder's entries that `keep` lets through, with the totals; then, with -r, each folder below.
EFI_STATUS listFolder(Shell& shell, const VolumePath& path, const Listing& listing, std::u16string_view pattern = {}) {
  const auto folder = openOnVolume(shell, path, OpenMode::Read);
  if (!folder) return folder.error();
  const auto entries = folder->entries();
  if (!entries) return entries.error();
  std::u16string text = u"Directory of: " + shownPath(path) + (path.empty() ? u"" : u"\\") + u"\r\n";
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  std::vector<VolumePath> below;
  for (const EntryInfo& entry : *entries) {
    if ((!listing.all && hidden(entry)) || (!pattern.empty() && !matchesWildcard(pattern, entry.name))) continue;
    text += dateAndTime(entry.modified) + (entry.isFolder() ? u" <DIR>" : u"      ") + withSeparators(entry.size, 14) +
            u"  " + entry.name + u"\r\n";
    if (entry.isFolder()) {
      ++folders;
      if (entry.name != u"." && entry.name != u"..") below.push_back(path), below.back().push_back(entry.name);
    } else {
      ++files;
      bytes += entry.size;
    }
  }
  text += withSeparators(files, 11) + u" File(s) " + withSeparators(bytes, 11) + u" bytes\r\n" +
          withSeparators(folders, 11) + u" Dir(s)\r\n";
  shell.print(text);
  if (!listing.recursive) return EFI_SUCCESS;
  for (const VolumePath& inner : below) {
    if (const EFI_STATUS status = listFolder(shell, inner, listing); EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// "01/01/2027 14:42:00", as -sfo dates an entry.
std::u16string sfoTime(const EFI_TIME& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", time.Month, time.Day, time.Year, time.Hour,
                time.Minute, time.Second);
  return fromAscii(text);
}

std::u16string sfoValue(std::u16string_view value) { return u",\"" + std::u16string(value) + u"\""; }

// The volume's line of -sfo: label, size, read-only, free space, block size.
std::u16string volumeInfoLine(Shell& shell) {
  const auto root = openOnVolume(shell, {}, OpenMode::Read);
  if (!root) return {};
  std::vector<std::byte> bytes(SIZE_OF_EFI_FILE_SYSTEM_INFO + 512);
  UINTN size = bytes.size();
  if (EFI_ERROR(root->handle()->GetInfo(root->handle(), &gEfiFileSystemInfoGuid, &size, bytes.data())) ||
      size < SIZE_OF_EFI_FILE_SYSTEM_INFO) {
    return {};
  }
  EFI_FILE_SYSTEM_INFO info;
  std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  std::u16string label((size - SIZE_OF_EFI_FILE_SYSTEM_INFO) / 2, u'\0');
  std::memcpy(label.data(), bytes.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, label.size() * 2);
  label.resize(std::min(label.find(u'\0'), label.size()));
  return u"VolumeInfo" + sfoValue(label) + sfoValue(fromAscii(std::to_string(info.VolumeSize))) +
         sfoValue(info.ReadOnly ? u"TRUE" : u"FALSE") + sfoValue(fromAscii(std::to_string(info.FreeSpace))) +
         sfoValue(fromAscii(std::to_string(info.BlockSize))) + u"\r\n";
}

// Lowercase letters of the attributes set, "a", "r", "d", in the order attrib shows them.
std::u16string sfoAttributes(UINT64 attributes);

// A folder's entries as -sfo has them, one FileInfo line each with its full name; then, with -r, each folder below.
EFI_STATUS sfoFolder(Shell& shell, const VolumePath& path, const Listing& listing, std::u16string_view pattern,
                     std::u16string& text) {
  const auto folder = openOnVolume(shell, path, OpenMode::Read);
  if (!folder) return folder.error();
  const auto entries = folder->entries();
  if (!entries) return entries.error();
  std::vector<VolumePath> inner;
  for (const EntryInfo& entry : *entries) {
    if ((!listing.all && hidden(entry)) || (!pattern.empty() && !matchesWildcard(pattern, entry.name))) continue;
    VolumePath full = path;
    if (entry.name != u"." && entry.name != u"..") full.push_back(entry.name);
    const std::u16string name =
        entry.name == u"." || entry.name == u".." ? shownPath(path) + u"\\" + entry.name : shownPath(full);
    text += u"FileInfo" + sfoValue(name) + sfoValue(fromAscii(std::to_string(entry.size))) +
            sfoValue(fromAscii(std::to_string(entry.physicalSize))) + sfoValue(sfoAttributes(entry.attributes)) +
            sfoValue(sfoTime(entry.created)) + sfoValue(sfoTime(entry.accessed)) + sfoValue(sfoTime(entry.modified)) +
            u"\r\n";
    if (entry.isFolder() && full.size() > path.size()) inner.push_back(std::move(full));
  }
  if (!listing.recursive) return EFI_SUCCESS;
  for (const VolumePath& below : inner) {
    if (const EFI_STATUS status = sfoFolder(shell, below, listing, {}, text); EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// A file's text: UCS-2 after a byte-order mark, else one code unit per byte; -a and -u decide instead.
enum class TextForm { Detect, Ascii, Ucs2 };

std::u16string fileText(std::span<const std::byte> bytes, TextForm form) {
  if (form == TextForm::Ucs2 || (form == TextForm::Detect && startsWithByteOrderMark(bytes))) return fromUcs2(bytes);
  std::u16string text;
  for (const std::byte byte : bytes) text += static_cast<char16_t>(std::to_integer<unsigned>(byte));
  return text;
}

struct AttributeLetter {
  char16_t letter;
  UINT64 attribute;
};
// In the order attrib shows them.
constexpr AttributeLetter kAttributes[] = {{u'D', EFI_FILE_DIRECTORY},
                                           {u'A', EFI_FILE_ARCHIVE},
                                           {u'S', EFI_FILE_SYSTEM},
                                           {u'H', EFI_FILE_HIDDEN},
                                           {u'R', EFI_FILE_READ_ONLY}};

std::u16string sfoAttributes(UINT64 attributes) {
  std::u16string letters;
  for (const auto& [letter, attribute] : kAttributes) {
    if (attributes & attribute) letters += foldAscii(letter);
  }
  return letters;
}

std::u16string attributeLine(const EntryInfo& entry, const VolumePath& path) {
  std::u16string line;
  for (const auto& [letter, attribute] : kAttributes) line += (entry.attributes & attribute) ? letter : u' ';
  return line + u"  " + shownPath(path) + u"\r\n";
}

}  // namespace

BuiltinResult lsCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-r", u"-a", u"-sfo"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.size() > 1) return fail(shell, u"ls: Too many arguments.", kShellInvalidParameter);
  const std::u16string typed = parsed->operands.empty() ? u"." : parsed->operands.front();
  const Listing listing{parsed->has(u"-a"), parsed->has(u"-r")};
  auto path = shellComponents(shell, typed);
  std::u16string pattern;
  if (path && !path->empty() && hasWildcard(path->back())) {
    pattern = path->back();
    path->pop_back();
  }
  const auto entry = path ? entryAt(shell, *path) : std::nullopt;
  if (!entry) return cannotOpen(shell, u"ls", typed);
  if (!entry->isFolder()) {
    // A file is listed as its folder's one entry.
    pattern = path->back();
    path->pop_back();
  }
  if (parsed->has(u"-sfo")) {
    std::u16string text = u"ShellCommand,\"ls\"\r\n" + volumeInfoLine(shell);
    if (EFI_ERROR(sfoFolder(shell, *path, listing, pattern, text))) return cannotOpen(shell, u"ls", typed);
    shell.print(text);
    return shellResult(kShellSuccess);
  }
  if (EFI_ERROR(listFolder(shell, *path, listing, pattern))) return cannotOpen(shell, u"ls", typed);
  return shellResult(kShellSuccess);
}

BuiltinResult typeCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-a", u"-u"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.empty()) return fail(shell, u"type: Too few arguments.", kShellInvalidParameter);
  if (parsed->has(u"-a") && parsed->has(u"-u")) return invalidArgument(shell, u"type", u"-u");
  const TextForm form = parsed->has(u"-a") ? TextForm::Ascii : parsed->has(u"-u") ? TextForm::Ucs2 : TextForm::Detect;
  for (const auto& typed : parsed->operands) {
    const auto path = shellComponents(shell, typed);
    const auto file = path ? openOnVolume(shell, *path, OpenMode::Read) : std::unexpected(EFI_NOT_FOUND);
    const auto info = file ? file->info() : std::unexpected(file.error());
    if (!info || info->isFolder()) return cannotOpen(shell, u"type", typed);
    const auto bytes = file->readAll();
    if (!bytes) return fail(shell, u"type: Cannot read file - '" + typed + u"'", kShellDeviceError);
    // The real shell ends each file's text with a line break of its own.
    shell.print(fileText(*bytes, form) + u"\r\n");
  }
  return shellResult(kShellSuccess);
}

BuiltinResult attribCommand(Shell& shell, Words words) {
  UINT64 set = 0;
  UINT64 clear = 0;
  std::vector<std::u16string> names;
  for (const auto& word : words.subspan(1)) {
    const bool isChange = word.size() == 2 && (word[0] == u'+' || word[0] == u'-');
    const auto letter = std::ranges::find_if(kAttributes, [&](const AttributeLetter& a) {
      return isChange && a.attribute != EFI_FILE_DIRECTORY && foldAscii(a.letter) == foldAscii(word[1]);
    });
    if (isChange && letter == std::end(kAttributes)) {
      return fail(shell, u"attrib: Unknown flag - '" + word + u"'", kShellInvalidParameter);
    }
    if (!isChange) {
      names.push_back(word);
      continue;
    }
    (word[0] == u'+' ? set : clear) |= letter->attribute;
    (word[0] == u'+' ? clear : set) &= ~letter->attribute;
  }
  const bool changes = (set | clear) != 0;
  if (names.empty() && changes) return fail(shell, u"attrib: Too few arguments.", kShellInvalidParameter);
  if (names.empty()) {
    // The listing form: what the current directory holds.
    const auto here = shellComponents(shell, u".");
    const auto folder = openOnVolume(shell, *here, OpenMode::Read);
    const auto entries = folder ? folder->entries() : std::unexpected(folder.error());
    if (!entries) return cannotOpen(shell, u"attrib", u".");
    for (const EntryInfo& entry : *entries) {
      if (entry.name == u"." || entry.name == u"..") continue;
      VolumePath path = *here;
      path.push_back(entry.name);
      shell.print(attributeLine(entry, path));
    }
    return shellResult(kShellSuccess);
  }
  for (const auto& typed : names) {
    const auto path = shellComponents(shell, typed);
    const auto file =
        path ? openOnVolume(shell, *path, changes ? OpenMode::Write : OpenMode::Read) : std::unexpected(EFI_NOT_FOUND);
    auto info = file ? file->info() : std::unexpected(file.error());
    if (!info) return cannotOpen(shell, u"attrib", typed);
    if (!changes) {
      shell.print(attributeLine(*info, *path));
      continue;
    }
    info->attributes = (info->attributes | set) & ~clear;
    if (EFI_ERROR(file->setInfo(*info))) {
      return fail(shell, u"attrib: Access denied - '" + typed + u"'", kShellAccessDenied);
    }
  }
  return shellResult(kShellSuccess);
}

}  // namespace host::shell
