// The 32-byte entries of a FAT directory: the short 8.3 name every entry has,
// the long-name entries before it that carry the name as typed, the times in
// FAT's two-second form. What the volume's block device shows its folders as.
#ifndef HOST_FIRMWARE_FAT_DIRECTORY_H_
#define HOST_FIRMWARE_FAT_DIRECTORY_H_

#include "Volume/File.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace host::fw::fat {

inline constexpr std::size_t kEntrySize = 32;
// A directory holds at most 65536 entries: its entries are numbered by 16 bits.
inline constexpr std::size_t kMaxEntries = 65536;
inline constexpr std::uint8_t kAttributeVolumeId = 0x08;
inline constexpr std::uint8_t kAttributeDirectory = 0x10;
inline constexpr std::uint8_t kAttributeLongName = 0x0F;

using ShortName = std::array<char, 11>;  // base padded to 8, extension to 3, with blanks

// How many entries `name` takes: its long-name entries, if it needs them, and its short one.
std::size_t entriesFor(std::u16string_view name);

// The entries of one directory, in order, each name's short form unique in it.
class DirectoryWriter {
 public:
  // `.` and `..` first, as every directory but the root has them; cluster 0 is the root.
  void addDots(std::uint32_t self, std::uint32_t parent, const volume::FileDetails& details);
  // The volume's label, as a root's first entry; nothing when it cannot be one.
  void addLabel(std::u16string_view label);
  void add(const volume::FileDetails& details, std::uint32_t firstCluster);
  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  ShortName uniqueShortName(std::u16string_view name, bool& needsLongName);
  void addShort(const ShortName& name, std::uint8_t attributes, std::uint32_t firstCluster, std::uint32_t size,
                const volume::FileDetails& details);

  std::vector<std::byte> bytes_;
  std::set<ShortName> used_;
  std::map<std::string, unsigned> lastTail_;  // by the basis of a name: the last numeric tail given
};

// The checksum of a short name that each of its long-name entries carries.
std::uint8_t shortNameChecksum(const ShortName& name);
// The label as the boot sector and the label entry spell it: upper case,
// blank-padded; none when it is empty, longer than 11 or holds a character a
// short name cannot.
std::optional<ShortName> labelName(std::u16string_view label);

}  // namespace host::fw::fat

#endif
