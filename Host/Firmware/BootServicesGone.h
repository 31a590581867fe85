// What is left of the boot services once ExitBootServices has succeeded: the
// machine is the OS loader's, and firmware would run whatever the loader has
// since put where its boot services were. Here each slot of the boot services
// table and of the protocols the firmware served through them (the consoles,
// the screen) holds a stub that names the call and its caller in one line and
// ends the run, as an image whose boot services are gone has nothing to go on
// with. The runtime services stay.
#ifndef HOST_FIRMWARE_BOOT_SERVICES_GONE_H_
#define HOST_FIRMWARE_BOOT_SERVICES_GONE_H_

#include "Firmware/LoudStub.h"
#include "Firmware/ServiceTable.h"

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace host::fw {

// Names the call of `service` from `caller` (a return address into image code) and ends every running
// image: does not return while an image runs.
void calledAfterExit(std::string_view service, const void* caller);

template <const auto& Table, std::size_t Index>
UINTN EFIAPI goneStub() {
  calledAfterExit(RowName<Table, Index>::value, __builtin_return_address(0));
  return Table.rows[Index].returns == Returns::Status ? EFI_UNSUPPORTED : 0;
}

template <const auto& Table, std::size_t... Index>
constexpr auto makeGoneStubs(std::index_sequence<Index...>) {
  return std::array<Stub, sizeof...(Index)>{Stub{&goneStub<Table, Index>}...};
}

template <const auto& Table>
inline constexpr auto kGoneStubs = makeGoneStubs<Table>(std::make_index_sequence<Table.rows.size()>{});

// Every slot of `table` that `Table`'s rows list, its gone stub.
template <const auto& Table, class Bound>
void fillWithGoneStubs(Bound& table) {
  for (std::size_t i = 0; i < Table.rows.size(); ++i) {
    std::memcpy(reinterpret_cast<std::byte*>(&table) + Table.rows[i].offset, &kGoneStubs<Table>[i].function,
                sizeof(StubFunction));
  }
}

class Consoles;
// The boot services table's slots, and the consoles' members (ConsoleServices.cpp), their gone stubs.
void goneBootServices(EFI_BOOT_SERVICES& table);
void goneConsoles(Consoles& consoles);

}  // namespace host::fw

#endif
