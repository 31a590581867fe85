// Validation of a PE32 EFI application's headers, before anything is mapped.
#ifndef HOST_PE_PE_HEADERS_H_
#define HOST_PE_PE_HEADERS_H_

#include "Pe/PeFormat.h"

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace host::pe {

// Large enough for any application the project builds; a larger SizeOfImage
// is taken as a corrupt header rather than a reason to map gigabytes.
inline constexpr std::uint32_t kMaxImageSize = 64u << 20;

struct PeHeaders {
  FileHeader file;
  OptionalHeader32 optional;
  DataDirectory relocations;  // zero when the image has none
  std::vector<SectionHeader> sections;
};

// Every offset, size and address in the headers is checked against the file
// and the image it describes; the error names what is wrong, without the file name.
std::expected<PeHeaders, std::string> parseHeaders(std::span<const std::byte> file);

}  // namespace host::pe

#endif
