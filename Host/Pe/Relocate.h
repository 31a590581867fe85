// Base relocation of a mapped PE32 or PE32+ image.
#ifndef HOST_PE_RELOCATE_H_
#define HOST_PE_RELOCATE_H_

#include "Pe/PeHeaders.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace host::pe {

// Adds `delta` to every fix-up listed in `directory` of the mapped `image`:
// HIGHLOW for an i386 image, DIR64 for an x64 one, as `format` says. Blocks
// and fix-ups are checked to lie inside the image; fix-up types other than
// ABSOLUTE and the format's own are refused.
std::expected<void, std::string> applyRelocations(std::span<std::byte> image, DataDirectory directory,
                                                  const MachineFormat& format, std::uint64_t delta);

}  // namespace host::pe

#endif
