// The barrier every service that image code calls stands behind: image code
// has no unwind information, so an exception that left a service (the host
// out of memory in the middle of a call) would end the whole process in
// std::terminate. Behind the barrier a service the host could not find
// memory for fails as EFI_OUT_OF_RESOURCES, or gives NULL, FALSE or nothing
// where the member returns a value, and the image goes on.
#ifndef HOST_FIRMWARE_SERVICE_BARRIER_H_
#define HOST_FIRMWARE_SERVICE_BARRIER_H_

#include <Uefi.h>

#include <new>
#include <type_traits>

namespace host::fw {
namespace barrier_detail {

// Where image code called the latest service behind the barrier from, for the
// trace (TracedCall.h): the service itself returns into the barrier.
inline constinit const void* latestCaller = nullptr;

// An enum argument is handed on as image code passed it, whatever its value:
// the service reads it as a raw value (rawValue), never as the enum. A
// pointer to a UINT64 is deduced without the alignment UINT64 is spelled with
// here, and handed on as the very pointer image code passed.
template <auto kService, class R, class... A>
__attribute__((no_sanitize("enum"))) R EFIAPI call(A... arguments) {
  latestCaller = __builtin_return_address(0);
  try {
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Walign-mismatch"
#endif
    return kService(arguments...);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  } catch (const std::bad_alloc&) {
    if constexpr (std::is_same_v<R, EFI_STATUS>) {
      return EFI_OUT_OF_RESOURCES;
    } else if constexpr (!std::is_void_v<R>) {
      return R{};
    }
  }
}

template <auto kService, class R, class... A>
constexpr auto of(R(EFIAPI*)(A...)) {
  return &call<kService, R, A...>;
}

}  // namespace barrier_detail

// kService behind the barrier, as its table slot takes it.
template <auto kService>
inline constexpr auto guarded = barrier_detail::of<kService>(kService);

}  // namespace host::fw

#endif
