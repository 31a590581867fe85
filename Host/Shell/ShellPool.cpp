/*
 * Copies text or raw bytes into EfiBootServicesData pool memory; only the text copy gains a
 * terminator, since a view carries none.
 */
#include "Shell/ShellPool.h"

#include <cstring>

namespace host::shell {

CHAR16* poolString(fw::Pool& pool, std::u16string_view text) {
  VOID* buffer = nullptr;
  // The extra unit is the terminator: u"ab" takes (2 + 1) * 2 = 6 bytes.
  if (pool.allocate(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), &buffer) != EFI_SUCCESS) return nullptr;
  auto* copy = static_cast<CHAR16*>(buffer);
  std::memcpy(copy, text.data(), text.size() * sizeof(CHAR16));
  copy[text.size()] = u'\0';
  return copy;
}

VOID* poolBytes(fw::Pool& pool, std::span<const std::byte> bytes) {
  VOID* buffer = nullptr;
  if (pool.allocate(EfiBootServicesData, bytes.size(), &buffer) != EFI_SUCCESS) return nullptr;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return buffer;
}

}  // namespace host::shell
