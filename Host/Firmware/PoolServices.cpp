// AllocatePool and FreePool, over the guarded pool (Pool.h). Every Print makes
// these two calls, so their usual case is kept apart from the rest.
#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"

#include <new>

namespace host::fw {
namespace {

[[gnu::noinline]] EFI_STATUS EFIAPI allocatePoolOtherwise(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  Firmware& platform = activeFirmware();
  const EFI_STATUS status = platform.pool().allocate(type, size, buffer);
  if (status == EFI_SUCCESS) platform.pages().changed();
  if (!platform.trace().read()) return status;
  // The pool's own records never throw; a trace entry the host has no memory for is left out.
  try {
    const BootCall<"AllocatePool"> call(type, size, buffer);
    return status == EFI_SUCCESS ? call.returns(status, *buffer) : call.returns(status);
  } catch (const std::bad_alloc&) {
    return status;
  }
}

[[gnu::noinline]] EFI_STATUS EFIAPI freePoolOtherwise(VOID* buffer) {
  Firmware& platform = activeFirmware();
  const EFI_STATUS status = platform.pool().free(buffer);
  if (status == EFI_SUCCESS) platform.pages().changed();
  if (!platform.trace().read()) return status;
  try {
    return BootCall<"FreePool">(buffer).returns(status);
  } catch (const std::bad_alloc&) {
    return status;
  }
}

}  // namespace

// The usual case, with nobody reading the trace, calls nothing: on X64 not
// even the System V code before which an EFIAPI function saves ten vector
// registers. Any other goes on in a second EFIAPI function, which the first
// hands the call to as it stands; the first is built with all it calls inlined.
[[gnu::flatten]] EFI_STATUS EFIAPI allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  Firmware* platform = detail::active.firmware;
  if (platform && !platform->trace().read() && platform->pool().allocateUsual(type, size, buffer)) [[likely]] {
    platform->pages().changed();
    return EFI_SUCCESS;
  }
  return allocatePoolOtherwise(type, size, buffer);
}

[[gnu::flatten]] EFI_STATUS EFIAPI freePool(VOID* buffer) {
  Firmware* platform = detail::active.firmware;
  if (platform && !platform->trace().read() && platform->pool().freeUsual(buffer)) [[likely]] {
    platform->pages().changed();
    return EFI_SUCCESS;
  }
  return freePoolOtherwise(buffer);
}

}  // namespace host::fw
