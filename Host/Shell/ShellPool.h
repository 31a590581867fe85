// What the shell's members hand out for the caller to free: copies in the
// firmware's pool, as FreePool takes them back. Null when the pool is exhausted.
#ifndef HOST_SHELL_SHELL_POOL_H_
#define HOST_SHELL_SHELL_POOL_H_

#include "Firmware/Pool.h"

#include <Uefi.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace host::shell {

CHAR16* poolString(fw::Pool& pool, std::u16string_view text);
VOID* poolBytes(fw::Pool& pool, std::span<const std::byte> bytes);

}  // namespace host::shell

#endif
