// One stub per table slot the host does not implement: it records the call
// in the trace under the slot's name, names it once per run on the
// diagnostics stream, and returns EFI_UNSUPPORTED from a slot that returns a
// status, or 0 (NULL, FALSE) from one that returns a value or VOID. A cdecl
// function that takes no parameters may be called with any arguments on IA32,
// since the caller pops them.
#ifndef HOST_FIRMWARE_LOUD_STUB_H_
#define HOST_FIRMWARE_LOUD_STUB_H_

#include "Firmware/ServiceTable.h"

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace host::fw {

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

template <const auto& Table, std::size_t Index>
UINTN EFIAPI loudStub() {
  static constexpr Slot kSlot{RowName<Table, Index>::value, Table.rows[Index].offset, Table.rows[Index].returns};
  reportUnprovided(kSlot, __builtin_return_address(0));
  return kSlot.returns == Returns::Status ? EFI_UNSUPPORTED : 0;
}

// In a struct, because a template argument would drop the calling convention of the pointer's type.
struct Stub {
  StubFunction function;
};

template <const auto& Table, std::size_t... Index>
constexpr auto makeLoudStubs(std::index_sequence<Index...>) {
  return std::array<Stub, sizeof...(Index)>{Stub{&loudStub<Table, Index>}...};
}

template <const auto& Table>
inline constexpr auto kLoudStubs = makeLoudStubs<Table>(std::make_index_sequence<Table.rows.size()>{});

// Every slot its stub: a table that stands for a foreign one, with nothing behind it but what the caller sets.
template <const auto& Table, class Bound>
void fillWithLoudStubs(Bound& table) {
  for (std::size_t i = 0; i < Table.rows.size(); ++i) {
    std::memcpy(reinterpret_cast<std::byte*>(&table) + Table.rows[i].offset, &kLoudStubs<Table>[i].function,
                sizeof(StubFunction));
  }
}

// The one loop that binds a table: each row's function where it has one, its loud stub where not.
template <const auto& Table, class Bound>
void bindTable(Bound& table) {
  for (std::size_t i = 0; i < Table.rows.size(); ++i) {
    const auto& row = Table.rows[i];
    if (row.bind) {
      row.bind(table);
    } else {
      std::memcpy(reinterpret_cast<std::byte*>(&table) + row.offset, &kLoudStubs<Table>[i].function,
                  sizeof(StubFunction));
    }
  }
}

// Whether each slot of a bound table holds a service or still its stub.
struct SlotState {
  std::string_view member;  // "RaiseTPL"
  bool provided;
};

template <const auto& Table, class Bound>
std::vector<SlotState> slotStatesOf(const Bound& table) {
  std::vector<SlotState> states;
  for (std::size_t i = 0; i < Table.rows.size(); ++i) {
    StubFunction function;
    std::memcpy(&function, reinterpret_cast<const std::byte*>(&table) + Table.rows[i].offset, sizeof function);
    states.push_back({Table.rows[i].member, function != kLoudStubs<Table>[i].function});
  }
  return states;
}

}  // namespace host::fw

#endif
