/*
 * Builds each code unit from two bytes by value, so neither the host's byte order nor the
 * alignment of the buffer matters.
 */
#include "Support/Ucs2Text.h"

namespace host {

bool startsWithByteOrderMark(std::span<const std::byte> bytes) {
  return bytes.size() >= 2 && bytes[0] == std::byte{0xFF} && bytes[1] == std::byte{0xFE};
}

std::u16string fromUcs2(std::span<const std::byte> bytes) {
  if (startsWithByteOrderMark(bytes)) bytes = bytes.subspan(2);
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The low byte comes first: 41 00 gives 0x0041.
    text[i] = static_cast<char16_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                    std::to_integer<unsigned>(bytes[2 * i + 1]) << 8);
  }
  return text;
}

}  // namespace host
