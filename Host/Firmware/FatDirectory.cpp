/*
 * Builds the 32-byte records of one FAT directory and appends them to a buffer in the order the
 * caller adds things. For a file, add first settles a short name that is free in this directory,
 * then writes the long-name records if the name needs them, then the short record. That order
 * matters, because each long-name record carries a checksum of the short name. The label and the
 * dot entries go straight to the short record and have to be added before the children.
 */
#include "Firmware/FatDirectory.h"

#include "Support/EfiTime.h"

#include <Protocol/SimpleFileSystem.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace host::fw::fat {
namespace {

constexpr std::size_t kLongNameUnits = 13;  // UCS-2 code units in one long-name entry
constexpr std::uint8_t kLastLongEntry = 0x40;
// Where each long-name entry keeps its 13 code units: 5, then 6, then 2.
constexpr std::size_t kLongNameSlots[kLongNameUnits] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// The bits EFI_FILE_INFO and a FAT entry share, at the same places.
constexpr std::uint64_t kFatAttributes =
    EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_DIRECTORY | EFI_FILE_ARCHIVE;

bool isShortNameCharacter(char16_t unit) {
  constexpr std::u16string_view kPunctuation = u"$%'-_@~`!(){}^#&";
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') ||
         kPunctuation.find(unit) != std::u16string_view::npos;
}

char16_t upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit; }

// `name` as it is, when it is an 8.3 name in upper case already.
std::optional<ShortName> exactShortName(std::u16string_view name) {
  // The first dot is enough to split at: a second one lands in the extension and fails the
  // character test. "README.TXT" becomes "README  TXT". "NAME." is refused, because the stored
  // form has no dot and would read back as "NAME".
  const auto dot = name.find(u'.');
  const auto base = name.substr(0, dot);
  const auto extension = dot == name.npos ? std::u16string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 || (dot != name.npos && extension.empty())) {
    return std::nullopt;
  }
  if (!std::ranges::all_of(base, isShortNameCharacter) || !std::ranges::all_of(extension, isShortNameCharacter)) {
    return std::nullopt;
  }
  ShortName shortName;
  shortName.fill(' ');
  std::ranges::transform(base, shortName.begin(), [](char16_t unit) { return static_cast<char>(unit); });
  std::ranges::transform(extension, shortName.begin() + 8, [](char16_t unit) { return static_cast<char>(unit); });
  return shortName;
}

// The characters a short name keeps of `part`: upper case, '_' for what it cannot hold.
std::string basisOf(std::u16string_view part, std::size_t limit, bool& lossy) {
  std::string basis;
  for (const char16_t unit : part) {
    // `lossy` is set here but never cleared, so one flag gathers what both the base and the
    // extension lose over two calls. Folding to upper case does not count as a loss.
    if (unit == u' ' || unit == u'.') {
      lossy = true;
      continue;
    }
    const char16_t shown = upper(unit);
    if (!isShortNameCharacter(shown)) lossy = true;
    basis += isShortNameCharacter(shown) ? static_cast<char>(shown) : '_';
  }
  if (basis.size() > limit) {
    lossy = true;
    basis.resize(limit);
  }
  return basis;
}

ShortName spelled(std::string_view base, std::string_view extension) {
  ShortName name;
  name.fill(' ');
  std::ranges::copy(base.substr(0, 8), name.begin());
  std::ranges::copy(extension.substr(0, 3), name.begin() + 8);
  return name;
}

void put16(std::byte* at, std::uint16_t value) {
  at[0] = std::byte(value & 0xFF);
  at[1] = std::byte(value >> 8);
}
void put32(std::byte* at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value));
  put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

struct FatTime {
  std::uint16_t date;
  std::uint16_t time;
  std::uint8_t tenths;  // of the two seconds the time leaves out, in 10 ms
};

FatTime fatTime(const timespec& when) {
  const EFI_TIME time = toEfiTime(when);
  // The year has seven bits counted from 1980, so earlier times become the start of 1980 and later
  // ones the last moment of 2107, 23:59:59.99.
  if (time.Year < 1980) return {(0 << 9) | (1 << 5) | 1, 0, 0};
  if (time.Year > 2107) return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 199};
  // At 37.5 seconds the time field gets 37 / 2 = 18, which reads as 36 seconds, and tenths gets
  // 100 + 50 = 150 for the 1.5 seconds left over.
  return {static_cast<std::uint16_t>(((time.Year - 1980) << 9) | (time.Month << 5) | time.Day),
          static_cast<std::uint16_t>((time.Hour << 11) | (time.Minute << 5) | (time.Second / 2)),
          static_cast<std::uint8_t>((time.Second % 2) * 100 + time.Nanosecond / 10'000'000)};
}

}  // namespace

// Rotates the sum right by one bit before adding each byte, modulo 256: 0x01 turns into 0x80, then
// the byte is added. The padding blanks count too.
std::uint8_t shortNameChecksum(const ShortName& name) {
  std::uint8_t sum = 0;
  for (const char c : name)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
  return sum;
}

std::optional<ShortName> labelName(std::u16string_view label) {
  if (label.empty() || label.size() > 11) return std::nullopt;
  ShortName name;
  name.fill(' ');
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char16_t unit = upper(label[i]);
    if (!isShortNameCharacter(unit) && unit != u' ') return std::nullopt;
    name[i] = static_cast<char>(unit);
  }
  return name;
}

std::size_t entriesFor(std::u16string_view name) {
  if (exactShortName(name)) return 1;
  // Rounds up to whole pieces: 13 units give 2 entries in all, 14 give 3.
  return 1 + (name.size() + kLongNameUnits - 1) / kLongNameUnits;
}

// Tries the name itself, then its upper-case basis if nothing was lost, then the basis with a
// numeric tail. The first form alone does without a long name. The result is not entered in
// `used_` here; add must do that before the next call.
ShortName DirectoryWriter::uniqueShortName(std::u16string_view name, bool& needsLongName) {
  needsLongName = false;
  if (const auto exact = exactShortName(name); exact && !used_.contains(*exact)) return *exact;
  needsLongName = true;
  std::u16string_view trimmed = name;
  while (!trimmed.empty() && trimmed.front() == u'.') trimmed.remove_prefix(1);
  // The last dot starts the extension. "archive.tar.gz" gives "ARCHIVET" and "GZ", with a loss for
  // the inner dot and the cut, so its first candidate is "ARCHIV~1.GZ".
  const auto dot = trimmed.rfind(u'.');
  bool lossy = trimmed.size() != name.size();
  std::string base = basisOf(trimmed.substr(0, dot), 8, lossy);
  const std::string extension = dot == trimmed.npos ? std::string() : basisOf(trimmed.substr(dot + 1), 3, lossy);
  if (base.empty()) base = "_";
  if (const ShortName plain = spelled(base, extension); !lossy && !used_.contains(plain)) return plain;
  // The numeric tail that tells apart names with the same first characters:
  // "LONGNA~1". Each basis counts on from the last tail it took, so that a
  // folder of a thousand such names costs no more a name than one of three.
  unsigned& last = lastTail_[base + '.' + extension];
  for (;;) {
    const std::string tail = "~" + std::to_string(++last);
    // The tail takes its room from the base: "~1" leaves six characters, "~10" five. LONGNAMA and
    // LONGNAMB have separate counters but both ask for "LONGNA~1", so it is the check against
    // `used_` that moves the second on to "~2".
    const ShortName candidate = spelled(base.substr(0, 8 - tail.size()) + tail, extension);
    if (!used_.contains(candidate)) return candidate;
  }
}

void DirectoryWriter::addShort(const ShortName& name, std::uint8_t attributes, std::uint32_t firstCluster,
                               std::uint32_t size, const volume::FileDetails& details) {
  std::byte entry[kEntrySize]{};
  std::memcpy(entry, name.data(), name.size());
  entry[11] = std::byte{attributes};
  const FatTime created = fatTime(details.created);
  const FatTime modified = fatTime(details.modified);
  entry[13] = std::byte{created.tenths};
  put16(entry + 14, created.time);
  put16(entry + 16, created.date);
  put16(entry + 18, fatTime(details.accessed).date);
  put16(entry + 20, static_cast<std::uint16_t>(firstCluster >> 16));
  put16(entry + 22, modified.time);
  put16(entry + 24, modified.date);
  put16(entry + 26, static_cast<std::uint16_t>(firstCluster));
  put32(entry + 28, size);
  bytes_.insert(bytes_.end(), std::begin(entry), std::end(entry));
}

// These names need no place in `used_`: a child's short name never holds a dot, so it cannot clash
// with them.
void DirectoryWriter::addDots(std::uint32_t self, std::uint32_t parent, const volume::FileDetails& details) {
  addShort(spelled(".", ""), kAttributeDirectory, self, 0, details);
  addShort(spelled("..", ""), kAttributeDirectory, parent, 0, details);
}

void DirectoryWriter::addLabel(std::u16string_view label) {
  const auto name = labelName(label);
  if (!name) return;
  const volume::FileDetails none{};
  addShort(*name, kAttributeVolumeId, 0, 0, none);
}

void DirectoryWriter::add(const volume::FileDetails& details, std::uint32_t firstCluster) {
  bool needsLongName = false;
  const ShortName name = uniqueShortName(details.name, needsLongName);
  used_.insert(name);
  if (needsLongName) {
    const std::uint8_t checksum = shortNameChecksum(name);
    const std::size_t count = (details.name.size() + kLongNameUnits - 1) / kLongNameUnits;
    // The end of the name is stored first, and piece 1 lies right before the short entry. A name
    // of 20 units takes two pieces: 0x42 with units 13 to 19, a NUL and five 0xFFFF, then 0x01
    // with units 0 to 12.
    for (std::size_t piece = count; piece-- > 0;) {
      std::byte entry[kEntrySize]{};
      entry[0] = std::byte(static_cast<std::uint8_t>(piece + 1) | (piece + 1 == count ? kLastLongEntry : 0));
      entry[11] = std::byte{kAttributeLongName};
      entry[13] = std::byte{checksum};
      for (std::size_t i = 0; i < kLongNameUnits; ++i) {
        const std::size_t at = piece * kLongNameUnits + i;
        // The name ends with a NUL when it leaves room for one; 0xFFFF fills the rest.
        const char16_t unit = at < details.name.size() ? details.name[at] : at == details.name.size() ? 0 : 0xFFFF;
        put16(entry + kLongNameSlots[i], unit);
      }
      bytes_.insert(bytes_.end(), std::begin(entry), std::end(entry));
    }
  }
  const auto attributes = static_cast<std::uint8_t>(details.attributes & kFatAttributes);
  const bool directory = details.attributes & EFI_FILE_DIRECTORY;
  // A directory's size is stored as 0. The cast keeps the low 32 bits, so the caller has to leave
  // out larger files, as FatImage::listTree does.
  addShort(name, attributes, firstCluster, directory ? 0 : static_cast<std::uint32_t>(details.size), details);
}

}  // namespace host::fw::fat
