// Checks of a real machine's ACPI tables and SMBIOS dump (GivenTables.h).
// Everything is read as bytes within the span it arrived in, so a file that
// lies about its lengths is refused, never read past.
#include "Firmware/GivenTables.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace host::fw {
namespace {

// Byte i goes to bits 8*i and up, so the bytes 24 00 00 00 read as 0x24, or 36. Nothing is checked
// here: the caller makes sure that `at` + `width` lies inside `bytes` and that `width` is at most
// 8.
std::uint64_t readLittle(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

// The size is compared first, so memcmp stays inside a file shorter than `text`; an empty file
// simply does not match.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// A view into the table's own bytes, good only while they live. The table must hold at least four
// bytes.
std::string_view signatureOf(std::span<const std::uint8_t> table) {
  return {reinterpret_cast<const char*>(table.data()), 4};
}

// The tables the platform makes itself around the given ones.
constexpr std::string_view kMadeHere[] = {"XSDT", "RSDT"};

}  // namespace

// True keeps the table, false passes over it without complaint, and an error refuses it. The RSDP
// is told apart first because the space in its "RSD " would fail the signature test below.
std::expected<bool, std::string> isGivenAcpiTable(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, "RSD PTR ")) return false;
  // Eight bytes cover the signature and the length field at 4, the two things read before the
  // whole size is known to agree.
  if (bytes.size() < 8) return std::unexpected(std::string("is too short for an ACPI table"));
  const std::string_view signature = signatureOf(bytes);
  if (!std::ranges::all_of(signature, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
    return std::unexpected(std::string("does not begin with an ACPI table's signature"));
  }
  if (bytes.size() > kGivenTableLimit) {
    return std::unexpected(std::string("is larger than the ") + std::to_string(kGivenTableLimit >> 20) +
                           " MiB a table may be");
  }
  // The length must match exactly, so trailing bytes are refused just as a cut-off table is.
  const std::uint64_t length = readLittle(bytes, 4, 4);
  if (length != bytes.size()) {
    return std::unexpected(std::string(signature) + " says it is " + std::to_string(length) + " bytes long but " +
                           std::to_string(bytes.size()) + " are there");
  }
  if (signature == "FACS") {
    // The FACS has no checksum, and the firmware's waking vector fields make it 64 bytes at least.
    if (length < 64) return std::unexpected(std::string("FACS is shorter than 64 bytes"));
    return true;
  }
  if (length < 36) return std::unexpected(std::string(signature) + " is shorter than an ACPI table's header");
  // All bytes, the checksum's own included, must add up to 0 modulo 256: where the others sum to
  // 0x1F0, the checksum byte has to be 0x10.
  if (std::accumulate(bytes.begin(), bytes.end(), std::uint8_t{0},
                      [](std::uint8_t sum, std::uint8_t byte) { return static_cast<std::uint8_t>(sum + byte); }) !=
      0) {
    return std::unexpected(std::string(signature) + "'s checksum does not hold");
  }
  // An XSDT or RSDT is passed over only after its length and checksum held; a damaged one is an
  // error like any other table's.
  return std::ranges::find(kMadeHere, signature) == std::end(kMadeHere);
}

// Expects tables that isGivenAcpiTable() accepted, since signatureOf() reads four bytes of each
// unchecked. An empty set fails as having no FADT.
std::expected<void, std::string> checkAcpiSet(std::span<const TableBytes> tables) {
  const auto count = [&](std::string_view signature) {
    return std::ranges::count_if(tables, [&](const TableBytes& table) { return signatureOf(table) == signature; });
  };
  if (count("FACP") != 1) return std::unexpected(std::string(count("FACP") ? "two FADTs (FACP)" : "no FADT (FACP)"));
  if (count("DSDT") != 1) return std::unexpected(std::string(count("DSDT") ? "two DSDTs" : "no DSDT"));
  if (count("FACS") > 1) return std::unexpected(std::string("two FACSs"));
  // The count above was exactly one, so the search finds it and the result can be dereferenced.
  const auto fadt = std::ranges::find_if(tables, [](const TableBytes& table) { return signatureOf(table) == "FACP"; });
  // The FACS and DSDT pointers end at 44; the platform points them at the tables it places.
  if (fadt->size() < 44) return std::unexpected(std::string("the FADT is too short to point at the DSDT"));
  return {};
}

// An entry point, if there is one, only narrows `data` to the structures; without one the whole
// file is taken as structures. The walk below is the same for all forms.
std::expected<TableBytes, std::string> smbiosStructuresOf(std::span<const std::uint8_t> file) {
  std::span<const std::uint8_t> data = file;
  if (startsWith(file, "_SM3_")) {
    // The fields read below end at 16 + 8 = 0x18, so this test covers both reads.
    if (file.size() < 0x18) return std::unexpected(std::string("ends inside its SMBIOS 3.0 entry point"));
    const std::uint64_t at = readLittle(file, 16, 8);
    const std::uint64_t most = readLittle(file, 12, 4);
    if (at < 0x18 || at >= file.size()) {
      return std::unexpected(std::string("has no structures where its entry point says they begin"));
    }
    // The 3.0 entry point gives a maximum size, not an exact one, so it is cut to what the file
    // has: 4096 at byte 32 of a 1000-byte file leaves 968.
    data = file.subspan(at, std::min<std::uint64_t>(most, file.size() - at));
  } else if (startsWith(file, "_SM_")) {
    if (file.size() < 0x1F) return std::unexpected(std::string("ends inside its SMBIOS 2.1 entry point"));
    const std::uint64_t at = readLittle(file, 0x18, 4);
    const std::uint64_t length = readLittle(file, 0x16, 2);
    // `at` is compared before the subtraction, which therefore cannot wrap. The length is exact
    // here, so one that passes the file's end is an error rather than cut.
    if (at < 0x1F || at > file.size() || length > file.size() - at) {
      return std::unexpected(std::string("has no structures where its entry point says they are"));
    }
    data = file.subspan(at, length);
  }
  if (data.size() > kGivenTableLimit) {
    return std::unexpected(std::string("holds more than the ") + std::to_string(kGivenTableLimit >> 20) +
                           " MiB of structures a table may be");
  }
  std::size_t at = 0;
  // `at` is the start of the current structure. Each completed pass moves it by at least 6 bytes,
  // a 4-byte header and two NULs, so the walk ends.
  for (std::size_t number = 1; at < data.size(); ++number) {
    const auto broken = [&](std::string_view what) {
      return std::unexpected("structure " + std::to_string(number) + " (at byte " + std::to_string(at) + ") " +
                             std::string(what));
    };
    if (data.size() - at < 4) return broken("ends inside its header");
    const std::uint8_t type = data[at];
    const std::size_t formatted = data[at + 1];
    if (formatted < 4) return broken("says its formatted area is shorter than its header");
    if (formatted > data.size() - at) return broken("runs past the end of the data");
    // The strings follow, each ended by a NUL, and an empty string ends them.
    std::size_t end = at + formatted;
    while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0)) ++end;
    if (end + 1 >= data.size()) return broken("has strings that run past the end of the data");
    // `end` is at the first of the two closing NULs. A 4-byte structure at 0 without strings stops
    // at 4 and the next begins at 6; with the one string "A" it stops at 5 and the next begins at
    // 7.
    at = end + 2;
    // Tested after `at` has moved on, so the end-of-table structure is part of the result. Data
    // that ends right after another type is accepted too.
    if (type == 127) break;
  }
  // Only empty data leaves `at` at 0, as a structure either returns an error or moves it.
  if (at == 0) return std::unexpected(std::string("holds no SMBIOS structures"));
  return TableBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace host::fw
