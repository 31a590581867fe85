// The on-disk layout of a PE32 or PE32+ image, as far as the loader reads it. Fields are
// copied out of the file with memcpy, so these structs never alias file bytes.
#ifndef HOST_PE_PE_FORMAT_H_
#define HOST_PE_PE_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace host::pe {

inline constexpr std::uint16_t kDosMagic = 0x5A4D;  // "MZ"
inline constexpr std::size_t kDosLfanewOffset = 0x3C;
inline constexpr std::size_t kDosHeaderSize = 0x40;
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kOptionalMagicPe32 = 0x010B;
inline constexpr std::uint16_t kOptionalMagicPe32Plus = 0x020B;
inline constexpr std::uint16_t kSubsystemEfiApplication = 10;
inline constexpr std::uint16_t kSubsystemEfiBootServiceDriver = 11;
inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;
inline constexpr std::uint16_t kFileExecutableImage = 0x0002;
// IMAGE_DLLCHARACTERISTICS_NX_COMPAT: the image runs with its code read-only and its data not executable.
inline constexpr std::uint16_t kDllNxCompat = 0x0100;
// Sixteen entries of 8 bytes bring the optional header to 96 + 128 = 224 bytes for PE32 and 112 +
// 128 = 240 for PE32+.
inline constexpr std::uint32_t kMaxDataDirectories = 16;
// A zero-based index, so the entry exists only when NumberOfRvaAndSizes is at least 6.
inline constexpr std::uint32_t kBaseRelocationDirectory = 5;
inline constexpr std::uint16_t kMaxSections = 96;

inline constexpr std::uint32_t kSectionCode = 0x00000020;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// The type sits in the top four bits of a 16-bit relocation entry, the offset within the page in
// the other twelve: 0x3010 is type 3 at offset 0x010. Type 0 is padding and patches nothing.
inline constexpr std::uint16_t kRelocationAbsolute = 0;
inline constexpr std::uint16_t kRelocationHighLow = 3;
inline constexpr std::uint16_t kRelocationDir64 = 10;

struct FileHeader {
  std::uint16_t Machine;
  std::uint16_t NumberOfSections;
  std::uint32_t TimeDateStamp;
  std::uint32_t PointerToSymbolTable;
  std::uint32_t NumberOfSymbols;
  // Locates the section table, which starts this many bytes after the end of this header.
  std::uint16_t SizeOfOptionalHeader;
  std::uint16_t Characteristics;
};

// VirtualAddress is relative to the image base, not a file offset, so the range is checked against
// SizeOfImage and not against the file.
struct DataDirectory {
  std::uint32_t VirtualAddress;
  std::uint32_t Size;
};

// The PE32 optional header up to, not including, its data directories.
struct OptionalHeader32 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  // Sits at offset 24 and pushes ImageBase to 28. PE32+ has its wider ImageBase at 24 instead, so
  // both formats meet again at offset 32 with SectionAlignment.
  std::uint32_t BaseOfData;
  std::uint32_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint32_t SizeOfStackReserve;
  std::uint32_t SizeOfStackCommit;
  std::uint32_t SizeOfHeapReserve;
  std::uint32_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
};

// The PE32+ optional header up to its data directories: no BaseOfData, and
// ImageBase and the stack and heap sizes 64 bits wide. Every 64-bit field lies
// at a multiple of 8, so the layout is the same in a 32-bit and a 64-bit host.
struct OptionalHeader64 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint64_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  // From here, offset 72, the two formats part for good: four 64-bit sizes put NumberOfRvaAndSizes
  // at 108, where PE32 has it at 92.
  std::uint64_t SizeOfStackReserve;
  std::uint64_t SizeOfStackCommit;
  std::uint64_t SizeOfHeapReserve;
  std::uint64_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
};

struct SectionHeader {
  // Padded with zeros, but a name of exactly eight characters has no terminator, so it must be
  // read with a length limit.
  char Name[8];
  std::uint32_t VirtualSize;
  std::uint32_t VirtualAddress;
  std::uint32_t SizeOfRawData;
  std::uint32_t PointerToRawData;
  std::uint32_t PointerToRelocations;
  std::uint32_t PointerToLinenumbers;
  std::uint16_t NumberOfRelocations;
  std::uint16_t NumberOfLinenumbers;
  std::uint32_t Characteristics;
};

struct RelocationBlockHeader {
  // BlockSize counts this header as well as the 16-bit entries after it, so a block of 12 bytes
  // holds (12 - 8) / 2 = 2 entries.
  std::uint32_t PageRva;
  std::uint32_t BlockSize;
};

// Each struct is filled by copying sizeof bytes from the file, and tables are stepped through by
// that size, so padding added by a compiler would shift every later field or entry.
static_assert(sizeof(FileHeader) == 20);
static_assert(sizeof(DataDirectory) == 8);
static_assert(sizeof(OptionalHeader32) == 96);
static_assert(sizeof(OptionalHeader64) == 112 && offsetof(OptionalHeader64, ImageBase) == 24 &&
              offsetof(OptionalHeader64, NumberOfRvaAndSizes) == 108);
static_assert(sizeof(SectionHeader) == 40);
static_assert(sizeof(RelocationBlockHeader) == 8);

}  // namespace host::pe

#endif
