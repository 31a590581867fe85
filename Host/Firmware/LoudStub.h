// One stub per table slot the host does not implement: it records the call
// in the trace under the slot's name, names it once per run on the
// diagnostics stream, and returns EFI_UNSUPPORTED from a slot that returns a
// status, or 0 (NULL, FALSE) from one that returns a value or VOID. A cdecl
// function that takes no parameters may be called with any arguments on IA32,
// since the caller pops them.
#ifndef HOST_FIRMWARE_LOUD_STUB_H_
#define HOST_FIRMWARE_LOUD_STUB_H_

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace host::fw {

enum class Returns { Status, Value };

struct Slot {
  std::string_view name;  // as the trace shows it: "BootServices.RaiseTPL"
  std::size_t offset;     // of the function pointer in its table
  Returns returns = Returns::Status;
};

// UINTN in EAX (RAX on X64) serves every stub: a status, a pointer, a BOOLEAN, or nothing.
using StubFunction = UINTN(EFIAPI*)();

// Records the call and names it once per run; `caller` is the return address
// into the image that called.
void reportUnprovided(const Slot& slot, const void* caller);

template <const auto& Slots, std::size_t Index>
UINTN EFIAPI loudStub() {
  reportUnprovided(Slots[Index], __builtin_return_address(0));
  return Slots[Index].returns == Returns::Status ? EFI_UNSUPPORTED : 0;
}

// In a struct, because a template argument would drop the calling convention of the pointer's type.
struct Stub {
  StubFunction function;
};

template <const auto& Slots, std::size_t... Index>
constexpr auto makeLoudStubs(std::index_sequence<Index...>) {
  return std::array<Stub, sizeof...(Index)>{Stub{&loudStub<Slots, Index>}...};
}

template <const auto& Slots>
inline constexpr auto kLoudStubs = makeLoudStubs<Slots>(std::make_index_sequence<Slots.size()>{});

// Points every slot listed in Slots at its stub; the caller then sets the
// slots it implements with their typed functions.
template <const auto& Slots, class Table>
void fillWithLoudStubs(Table& table) {
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    std::memcpy(reinterpret_cast<std::byte*>(&table) + Slots[i].offset, &kLoudStubs<Slots>[i].function,
                sizeof(StubFunction));
  }
}

// Whether each slot of a bound table holds a service or still its stub.
struct SlotState {
  std::string_view name;
  bool provided;
};

template <const auto& Slots, class Table>
std::vector<SlotState> slotStatesOf(const Table& table) {
  std::vector<SlotState> states;
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    StubFunction function;
    std::memcpy(&function, reinterpret_cast<const std::byte*>(&table) + Slots[i].offset, sizeof function);
    states.push_back({Slots[i].name, function != kLoudStubs<Slots>[i].function});
  }
  return states;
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
