// One row per slot of a table the platform hands image code (the boot and
// runtime services, EFI_FILE_PROTOCOL, the shell's protocols): the member, the
// function that serves it or none, how its calls are traced and what a partial
// service leaves out. One loop binds every table from its rows; a slot without
// a function gets its loud stub (LoudStub.h). docs/services.md is generated
// from the same rows (ServicesPage.h), and its test reads them.
//
//   using Boot = EFI_BOOT_SERVICES;
//   inline constexpr auto kBootServices = serviceTable<Boot>("BootServices", {
//       {HOST_SERVICE(Boot, FreePool, freePool), {{"Buffer", show::pointer}}},
//       {HOST_UNPROVIDED(Boot, ExitBootServices)},
//   });
//
// A service records its call with TracedCall (TracedCall.h), which takes the
// row's fields and name.
#ifndef HOST_FIRMWARE_SERVICE_TABLE_H_
#define HOST_FIRMWARE_SERVICE_TABLE_H_

#include "Firmware/ServiceBarrier.h"
#include "Firmware/Trace.h"

#include <Uefi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace host::fw {

// A slot that returns a value or VOID is a Value slot: its stub gives 0, never a status.
enum class Returns { Status, Value };

template <class Table>
struct ServiceRow {
  std::string_view member;  // "AllocatePool"
  std::size_t offset;       // of the function pointer in its table
  // Sets the slot to its typed function, which the assignment type-checks; null: a loud stub.
  void (*bind)(Table&);
  Returns returns;
  TraceFields arguments = {};
  TraceFields results = {};    // shown after the status, or as the value
  std::string_view note = {};  // what a provided service leaves out, as docs/services.md says it
};

template <class Table, std::size_t N>
struct ServiceTable {
  std::string_view name;  // the trace's and the docs' name: "BootServices"
  std::array<ServiceRow<Table>, N> rows;

  // The row of `member`; a member not in the table is a compile error where
  // this runs in a constant expression.
  constexpr std::size_t index(std::string_view member) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (rows[i].member == member) return i;
    }
    std::abort();
  }
};

template <class Table, std::size_t N>
constexpr ServiceTable<Table, N> serviceTable(std::string_view name, const ServiceRow<Table> (&rows)[N]) {
  ServiceTable<Table, N> table{name, {}};
  std::copy_n(rows, N, table.rows.begin());
  return table;
}

template <std::size_t N>
constexpr std::array<char, N> joinedName(std::string_view table, std::string_view member) {
  std::array<char, N> text{};
  std::ranges::copy(table, text.begin());
  text[table.size()] = '.';
  std::ranges::copy(member, text.begin() + table.size() + 1);
  return text;
}

// "BootServices.AllocatePool", made once at compile time for the trace and the stub.
template <const auto& Table, std::size_t Index>
struct RowName {
  static constexpr std::size_t kSize = Table.name.size() + 1 + Table.rows[Index].member.size();
  static constexpr std::array<char, kSize> kText = joinedName<kSize>(Table.name, Table.rows[Index].member);
  static constexpr std::string_view value{kText.data(), kSize};
};

// What a table's rows say, for docs/services.md and its test.
struct ServiceListing {
  struct Row {
    std::string_view member;
    bool provided;
    std::string_view note;
  };
  std::string_view table;
  std::vector<Row> rows;
};

template <const auto& Table>
ServiceListing listingOf() {
  ServiceListing listing{Table.name, {}};
  for (const auto& row : Table.rows) listing.rows.push_back({row.member, row.bind != nullptr, row.note});
  return listing;
}

// Every pointer-sized slot from `first` on, up to `end`, is listed exactly once, in table order.
template <class Row>
constexpr bool coversSlots(std::span<const Row> rows, std::size_t first, std::size_t end) {
  if (first + rows.size() * sizeof(void*) != end) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].offset != first + i * sizeof(void*)) return false;
  }
  return true;
}
template <class Row, std::size_t N>
constexpr bool coversSlots(std::span<const Row, N> rows, std::size_t first, std::size_t end) {
  return coversSlots(std::span<const Row>(rows), first, end);
}
template <class Row, std::size_t N>
constexpr bool coversSlots(const std::array<Row, N>& rows, std::size_t first, std::size_t end) {
  return coversSlots(std::span<const Row>(rows), first, end);
}

}  // namespace host::fw

// The first fields of a row: the member of `Table` and the function that
// serves it, behind the barrier that keeps the host's exceptions from image
// code (ServiceBarrier.h).
#define HOST_SERVICE(Table, member, function) \
#member, offsetof(Table, member),           \
      [](Table & table) { table.member = ::host::fw::guarded<function>; }, ::host::fw::Returns::Status
#define HOST_VALUE_SERVICE(Table, member, function) \
#member, offsetof(Table, member),                 \
      [](Table & table) { table.member = ::host::fw::guarded<function>; }, ::host::fw::Returns::Value
// A service that needs no barrier or has its own: one that cannot throw, one
// whose usual case must stay as it is (the pool's), one that takes variable
// arguments, which no wrapper can hand on.
#define HOST_UNGUARDED_SERVICE(Table, member, function) \
#member, offsetof(Table, member), [](Table & table) { table.member = function; }, ::host::fw::Returns::Status
#define HOST_UNGUARDED_VALUE_SERVICE(Table, member, function) \
#member, offsetof(Table, member), [](Table & table) { table.member = function; }, ::host::fw::Returns::Value
// The first fields of a row the platform does not provide.
#define HOST_UNPROVIDED(Table, member) #member, offsetof(Table, member), nullptr, ::host::fw::Returns::Status
#define HOST_VALUE_UNPROVIDED(Table, member) #member, offsetof(Table, member), nullptr, ::host::fw::Returns::Value

#endif
