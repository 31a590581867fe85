// Text files as UEFI tools write them: UCS-2 code units, little-endian, after
// the byte-order mark FF FE.
#ifndef HOST_SUPPORT_UCS2_TEXT_H_
#define HOST_SUPPORT_UCS2_TEXT_H_

#include <cstddef>
#include <span>
#include <string>

namespace host {

bool startsWithByteOrderMark(std::span<const std::byte> bytes);
// The code units of `bytes`, a leading byte-order mark dropped and an odd last byte ignored.
std::u16string fromUcs2(std::span<const std::byte> bytes);

}  // namespace host

#endif
