// Tables as a real machine's dumps hold them, made byte by byte for the
// tests of --acpi and --smbios: ACPI tables with their checksums, a FACS,
// SMBIOS structures and dmidecode --dump-bin's file around them.
#ifndef TESTS_COMMON_GIVEN_TABLE_BYTES_H_
#define TESTS_COMMON_GIVEN_TABLE_BYTES_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace tables {

using Bytes = std::vector<std::uint8_t>;

inline void Put(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t Get(const std::uint8_t* at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{at[i]} << (8 * i);
  return value;
}

inline void Checksum(Bytes& bytes, std::size_t at, std::size_t count) {
  bytes[at] = 0;
  bytes[at] = static_cast<std::uint8_t>(-std::accumulate(bytes.begin(), bytes.begin() + count, 0u));
}

// A table of `length` bytes: the header, "REAL  " as its OEM, then `body`, then zeros.
inline Bytes Acpi(std::string_view signature, std::uint8_t revision, std::size_t length, const Bytes& body = {}) {
  Bytes table(length);
  std::memcpy(table.data(), signature.data(), 4);
  Put(table, 4, length, 4);
  table[8] = revision;
  std::memcpy(table.data() + 10, "REAL  MACHINE1", 14);
  std::copy(body.begin(), body.end(), table.begin() + 36);
  Checksum(table, 9, length);
  return table;
}

inline Bytes Facs() {
  Bytes facs(64);
  std::memcpy(facs.data(), "FACS", 4);
  Put(facs, 4, 64, 4);
  Put(facs, 32, 2, 1);  // version
  return facs;
}

// An SMBIOS structure: its formatted area (type, length, handle, `fields`), then `strings`.
inline Bytes Smbios(std::uint8_t type, std::uint16_t handle, const Bytes& fields,
                    std::initializer_list<std::string_view> strings) {
  Bytes out = {type, static_cast<std::uint8_t>(4 + fields.size()), static_cast<std::uint8_t>(handle),
               static_cast<std::uint8_t>(handle >> 8)};
  out.insert(out.end(), fields.begin(), fields.end());
  for (const std::string_view text : strings) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  if (strings.size() == 0) out.push_back(0);
  out.push_back(0);
  return out;
}

// A real machine's few structures: its BIOS and system records, naming their makers, and the end.
inline Bytes RealStructures() {
  Bytes out = Smbios(0, 0, {1, 2, 0, 0, 0, 0xFF}, {"Real Vendor", "2.5"});
  const Bytes system = Smbios(1, 1, {1, 2, 0, 0}, {"Real Maker", "Model 7"});
  const Bytes end = Smbios(127, 2, {}, {});
  out.insert(out.end(), system.begin(), system.end());
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// dmidecode --dump-bin's file: an SMBIOS 3.0 entry point whose address is 32, where the structures follow.
inline Bytes DumpBin(const Bytes& structures) {
  Bytes file(32);
  std::memcpy(file.data(), "_SM3_", 5);
  file[6] = 0x18;
  file[7] = 3;
  file[10] = 1;
  Put(file, 12, structures.size(), 4);
  Put(file, 16, 32, 8);
  Checksum(file, 5, 0x18);
  file.insert(file.end(), structures.begin(), structures.end());
  return file;
}

}  // namespace tables

#endif
