// Validation of a PE32 or PE32+ EFI application's headers, before anything is mapped.
#ifndef HOST_PE_PE_HEADERS_H_
#define HOST_PE_PE_HEADERS_H_

#include "Pe/PeFormat.h"

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::pe {

// Large enough for any application the project builds; a larger SizeOfImage
// is taken as a corrupt header rather than a reason to map gigabytes.
inline constexpr std::uint32_t kMaxImageSize = 64u << 20;

// What the loader knows of each machine it reads images for.
struct MachineFormat {
  std::uint16_t machine;
  std::string_view name;       // as messages name the machine
  std::uint16_t magic;         // of the optional header its images carry
  std::string_view format;     // "PE32", "PE32+"
  std::size_t optionalSize;    // of that optional header, up to its data directories
  std::uint16_t relocation;    // the fix-up type of its absolute addresses
  std::size_t relocationSize;  // the bytes each such fix-up rewrites
};

inline constexpr MachineFormat kMachineFormats[] = {
    {kMachineI386, "i386", kOptionalMagicPe32, "PE32", sizeof(OptionalHeader32), kRelocationHighLow, 4},
    {kMachineAmd64, "x64", kOptionalMagicPe32Plus, "PE32+", sizeof(OptionalHeader64), kRelocationDir64, 8},
};

// The fields of the optional header the loader uses, alike for PE32 and PE32+.
struct OptionalHeader {
  std::uint16_t Magic;
  std::uint32_t AddressOfEntryPoint;
  std::uint64_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint32_t NumberOfRvaAndSizes;
};

struct PeHeaders {
  FileHeader file;
  const MachineFormat* format;  // of file.Machine
  OptionalHeader optional;
  DataDirectory relocations;  // zero when the image has none
  std::vector<SectionHeader> sections;
};

// Every offset, size and address in the headers is checked against the file
// and the image it describes; the error names what is wrong, without the file name.
std::expected<PeHeaders, std::string> parseHeaders(std::span<const std::byte> file);

}  // namespace host::pe

#endif
