// The CRC-32 that UEFI table headers carry (IEEE 802.3 polynomial, reflected).
#ifndef HOST_SUPPORT_CRC32_H_
#define HOST_SUPPORT_CRC32_H_

#include <cstdint>
#include <span>

namespace host {

std::uint32_t crc32(std::span<const std::byte> data);

}  // namespace host

#endif
