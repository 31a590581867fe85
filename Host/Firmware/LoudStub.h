// One stub per table slot the host does not implement: it records the call
// in the trace under the slot's name and returns EFI_UNSUPPORTED. A cdecl
// function that takes no parameters may be called with any arguments on IA32,
// since the caller pops them; one that returns a status is harmless in a slot
// declared VOID.
#ifndef HOST_FIRMWARE_LOUD_STUB_H_
#define HOST_FIRMWARE_LOUD_STUB_H_

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace host::fw {

struct Slot {
  std::string_view name;  // as the trace shows it: "BootServices.RaiseTPL"
  std::size_t offset;     // of the function pointer in its table
};

using StubFunction = EFI_STATUS(EFIAPI*)();

EFI_STATUS reportUnimplemented(std::string_view slotName);

template <const auto& Slots, std::size_t Index>
EFI_STATUS EFIAPI loudStub() {
  return reportUnimplemented(Slots[Index].name);
}

// In a struct, because a template argument would drop the calling convention of the pointer's type.
struct Stub {
  StubFunction function;
};

template <const auto& Slots, std::size_t... Index>
constexpr auto makeLoudStubs(std::index_sequence<Index...>) {
  return std::array<Stub, sizeof...(Index)>{Stub{&loudStub<Slots, Index>}...};
}

// Points every slot listed in Slots at its stub; the caller then sets the
// slots it implements with their typed functions.
template <const auto& Slots, class Table>
void fillWithLoudStubs(Table& table) {
  static constexpr auto stubs = makeLoudStubs<Slots>(std::make_index_sequence<Slots.size()>{});
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    std::memcpy(reinterpret_cast<std::byte*>(&table) + Slots[i].offset, &stubs[i].function, sizeof(StubFunction));
  }
}

// Every pointer-sized slot from `first` on, up to `end`, is listed exactly once.
constexpr bool coversSlots(std::span<const Slot> slots, std::size_t first, std::size_t end) {
  if (first + slots.size() * sizeof(void*) != end) return false;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].offset != first + i * sizeof(void*)) return false;
  }
  return true;
}

}  // namespace host::fw

#endif
