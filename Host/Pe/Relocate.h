// Base relocation of a mapped PE32 image.
#ifndef HOST_PE_RELOCATE_H_
#define HOST_PE_RELOCATE_H_

#include "Pe/PeFormat.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace host::pe {

// Adds `delta` to every HIGHLOW fix-up listed in `directory` of the mapped
// `image`. Blocks and fix-ups are checked to lie inside the image; fix-up
// types other than ABSOLUTE and HIGHLOW are refused.
std::expected<void, std::string> applyRelocations(std::span<std::byte> image, DataDirectory directory,
                                                  std::uint32_t delta);

}  // namespace host::pe

#endif
