// The tables a real machine's firmware hands the OS, describing the hosted
// machine as it is: ACPI 6.0 (RSDP, XSDT and RSDT, a hardware-reduced FADT,
// a MADT with the one processor image code runs on and an I/O APIC, a DSDT
// with the system bus scope alone) in ACPI reclaim memory, and SMBIOS 3.0
// (BIOS, system, baseboard, chassis, processor, memory and boot records,
// "uefi-host" as the vendor) in runtime data, both below 4 GiB; or a real
// machine's tables, given with --acpi and --smbios, placed the same way.
#include "Firmware/ConfigurationTables.h"
#include "Firmware/GivenTables.h"
#include "Firmware/Pages.h"

#include <Guid/Acpi.h>
#include <Guid/SmBios.h>

#include <cpuid.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::fw {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kOemId = "UHOST ";         // 6 characters
constexpr std::string_view kOemTableId = "UEFIHOST";  // 8
constexpr std::string_view kCreatorId = "UHST";       // 4
constexpr std::string_view kVendor = "uefi-host";
constexpr UINT64 kLocalApic = 0xFEE00000;
constexpr UINT64 kIoApic = 0xFEC00000;

// Little-endian, as ACPI and SMBIOS lay fields out; a field wider than 8 bytes is `value` then zeros.
void put(Bytes& out, std::size_t at, UINT64 value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out[at + i] = i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}
void append(Bytes& out, UINT64 value, std::size_t width) {
  out.resize(out.size() + width);
  put(out, out.size() - width, value, width);
}
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::uint8_t checksumOf(const std::uint8_t* bytes, std::size_t count) {
  return static_cast<std::uint8_t>(-std::accumulate(bytes, bytes + count, 0u));
}

// An ACPI table: its 36-byte header, then `body`, the length and checksum filled in.
Bytes acpiTable(std::string_view signature, std::uint8_t revision, const Bytes& body) {
  Bytes table;
  append(table, signature);
  append(table, 36 + body.size(), 4);
  append(table, revision, 1);
  append(table, 0, 1);  // checksum
  append(table, kOemId);
  append(table, kOemTableId);
  append(table, 1, 4);  // OEM revision
  append(table, kCreatorId);
  append(table, 1, 4);  // creator revision
  table.insert(table.end(), body.begin(), body.end());
  table[9] = checksumOf(table.data(), table.size());
  return table;
}

// A generic address structure of nothing: the hardware-reduced machine has no such register.
void appendNoRegister(Bytes& out) { append(out, 0, 12); }

Bytes fadt() {
  Bytes body;
  append(body, 0, 4);                // FIRMWARE_CTRL: no FACS, as hardware-reduced ACPI allows
  append(body, 0, 4);                // DSDT: pointFadt() fills in X_DSDT
  append(body, 0, 1);                // reserved
  append(body, 0, 1);                // preferred PM profile: unspecified
  append(body, 0, 2);                // SCI_INT
  append(body, 0, 4);                // SMI_CMD: no SMM
  append(body, 0, 4);                // ACPI_ENABLE, ACPI_DISABLE, S4BIOS_REQ, PSTATE_CNT
  append(body, 0, 32);               // PM1a/b event and control, PM2, PM timer, GPE0/1 blocks
  append(body, 0, 8);                // their lengths, GPE1_BASE, CST_CNT
  append(body, 0, 8);                // P_LVL2/3 latencies, flush size and stride
  append(body, 0, 5);                // duty offset and width, alarms, century
  append(body, 0x0004 | 0x0020, 2);  // IAPC_BOOT_ARCH: no VGA, no CMOS RTC
  append(body, 0, 1);                // reserved
  append(body, UINT32{1} << 20, 4);  // flags: HW_REDUCED_ACPI
  appendNoRegister(body);            // RESET_REG
  append(body, 0, 1);                // RESET_VALUE
  append(body, 0, 2);                // ARM_BOOT_ARCH
  append(body, 0, 1);                // minor version
  append(body, 0, 8);                // X_FIRMWARE_CTRL
  append(body, 0, 8);                // X_DSDT
  for (int block = 0; block < 8; ++block) appendNoRegister(body);  // X_PM1a_EVT_BLK .. X_GPE1_BLK
  appendNoRegister(body);                                          // SLEEP_CONTROL_REG
  appendNoRegister(body);                                          // SLEEP_STATUS_REG
  return acpiTable("FACP", 6, body);
}

Bytes madt() {
  Bytes body;
  append(body, kLocalApic, 4);
  append(body, 0, 4);  // flags: no 8259 pair
  // The one processor: image code runs on a single thread.
  append(body, 0, 1);  // type: processor local APIC
  append(body, 8, 1);
  append(body, 0, 1);  // processor UID
  append(body, 0, 1);  // APIC ID
  append(body, 1, 4);  // enabled
  append(body, 1, 1);  // type: I/O APIC
  append(body, 12, 1);
  append(body, 1, 1);  // I/O APIC ID
  append(body, 0, 1);
  append(body, kIoApic, 4);
  append(body, 0, 4);  // global system interrupt base
  return acpiTable("APIC", 4, body);
}

Bytes dsdt() {
  // Scope (\_SB) {}: the system bus, with no devices on it.
  const Bytes aml = {0x10, 0x06, '\\', '_', 'S', 'B', '_'};
  return acpiTable("DSDT", 2, aml);
}

Bytes rootTable(std::string_view signature, std::span<const std::uint64_t> entries, std::size_t width) {
  Bytes body;
  for (const std::uint64_t entry : entries) append(body, entry, width);
  return acpiTable(signature, 1, body);
}

Bytes rsdp(UINT64 rsdt, UINT64 xsdt) {
  Bytes pointer;
  append(pointer, "RSD PTR ");
  append(pointer, 0, 1);
  append(pointer, kOemId);
  append(pointer, 2, 1);  // revision: ACPI 2.0 and later
  append(pointer, rsdt, 4);
  append(pointer, 36, 4);
  append(pointer, xsdt, 8);
  append(pointer, 0, 4);  // extended checksum, reserved
  pointer[8] = checksumOf(pointer.data(), 20);
  pointer[32] = checksumOf(pointer.data(), 36);
  return pointer;
}

// Pages of `type` below 4 GiB, where 32-bit fields can point, holding `bytes`; null when none are left.
std::uint8_t* place(Pages& pages, UINT32 type, std::size_t bytes) {
  const auto base = pages.allocate(AllocateMaxAddress, type, (bytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE, 0xFFFFFFFF);
  return base ? reinterpret_cast<std::uint8_t*>(*base) : nullptr;
}

std::size_t aligned(std::size_t at) { return (at + 15) & ~std::size_t{15}; }

UINT64 addressOf(const std::uint8_t* at) { return UINT64{reinterpret_cast<std::uintptr_t>(at)}; }

bool hasSignature(const Bytes& table, std::string_view signature) {
  return std::string_view(reinterpret_cast<const char*>(table.data()), 4) == signature;
}

// Points the FADT at the DSDT and FACS (0: none) where they were placed: by
// the 64-bit fields when it has them, the 32-bit ones then zero, as ACPI
// asks of a table that has both.
void pointFadt(Bytes& fadt, UINT64 dsdt, UINT64 facs) {
  constexpr std::size_t kFirmwareCtrl = 36, kDsdt = 40, kXFirmwareCtrl = 132, kXDsdt = 140;
  const bool wide = fadt.size() >= kXDsdt + 8;
  put(fadt, kFirmwareCtrl, wide ? 0 : facs, 4);
  put(fadt, kDsdt, wide ? 0 : dsdt, 4);
  if (wide) {
    put(fadt, kXFirmwareCtrl, facs, 8);
    put(fadt, kXDsdt, dsdt, 8);
  }
  fadt[9] = 0;
  fadt[9] = checksumOf(fadt.data(), fadt.size());
}

// The ACPI tables firmware hands over: the RSDP, then the XSDT and RSDT that
// list every table but the DSDT and FACS, which the FADT points at. All but
// the FACS go into one block of ACPI reclaim memory, each 16-byte aligned;
// the FACS, which the OS writes, into ACPI NVS memory of its own.
void installAcpi(ConfigurationTables& tables, Pages& pages, std::vector<Bytes> listed, const Bytes& dsdt,
                 const Bytes* facs) {
  const std::vector<std::uint64_t> none(listed.size());
  std::vector<std::size_t> offsets;
  std::size_t total = 0;
  const auto reserve = [&](std::size_t bytes) {
    offsets.push_back(total);
    total = aligned(total + bytes);
  };
  reserve(rsdp(0, 0).size());
  reserve(rootTable("XSDT", none, 8).size());
  reserve(rootTable("RSDT", none, 4).size());
  for (const Bytes& table : listed) reserve(table.size());
  reserve(dsdt.size());
  std::uint8_t* block = place(pages, EfiACPIReclaimMemory, total);
  std::uint8_t* facsAt = facs ? place(pages, EfiACPIMemoryNVS, facs->size()) : nullptr;
  if (!block || (facs && !facsAt)) return;
  const auto at = [&](std::size_t index) { return addressOf(block + offsets[index]); };
  std::vector<std::uint64_t> entries;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    entries.push_back(at(3 + i));
    if (hasSignature(listed[i], "FACP")) pointFadt(listed[i], at(3 + listed.size()), facsAt ? addressOf(facsAt) : 0);
  }
  std::vector<Bytes> made = {rsdp(at(2), at(1)), rootTable("XSDT", entries, 8), rootTable("RSDT", entries, 4)};
  made.insert(made.end(), listed.begin(), listed.end());
  made.push_back(dsdt);
  for (std::size_t i = 0; i < made.size(); ++i) std::memcpy(block + offsets[i], made[i].data(), made[i].size());
  if (facsAt) std::memcpy(facsAt, facs->data(), facs->size());
  tables.install(gEfiAcpi20TableGuid, block);
  tables.install(gEfiAcpi10TableGuid, block);
}

// The hosted machine's own: a hardware-reduced FADT, the MADT and a DSDT.
void installOwnAcpi(ConfigurationTables& tables, Pages& pages) {
  installAcpi(tables, pages, {fadt(), madt()}, dsdt(), nullptr);
}

// A real machine's, as checkAcpiSet() accepted them, in the order given.
void installGivenAcpi(ConfigurationTables& tables, Pages& pages, std::span<const Bytes> given) {
  std::vector<Bytes> listed;
  const Bytes* dsdtTable = nullptr;
  const Bytes* facs = nullptr;
  for (const Bytes& table : given) {
    if (hasSignature(table, "DSDT")) {
      dsdtTable = &table;
    } else if (hasSignature(table, "FACS")) {
      facs = &table;
    } else {
      listed.push_back(table);
    }
  }
  installAcpi(tables, pages, std::move(listed), *dsdtTable, facs);
}

// One SMBIOS structure: its formatted area, then its strings.
class Record {
 public:
  Record(std::uint8_t type, std::uint16_t handle) : formatted_{type, 0} { u16(handle); }
  Record& u8(UINT64 value) { return field(value, 1); }
  Record& u16(UINT64 value) { return field(value, 2); }
  Record& u32(UINT64 value) { return field(value, 4); }
  Record& u64(UINT64 value) { return field(value, 8); }
  // A string field: its number among the strings, 0 for none.
  Record& text(std::string_view value) {
    if (value.empty()) return u8(0);
    strings_.emplace_back(value);
    return u8(strings_.size());
  }
  void appendTo(Bytes& out) {
    formatted_[1] = static_cast<std::uint8_t>(formatted_.size());
    out.insert(out.end(), formatted_.begin(), formatted_.end());
    for (const std::string& value : strings_) {
      append(out, value);
      out.push_back(0);
    }
    if (strings_.empty()) out.push_back(0);
    out.push_back(0);
  }

 private:
  Record& field(UINT64 value, std::size_t width) {
    append(formatted_, value, width);
    return *this;
  }
  Bytes formatted_;
  std::vector<std::string> strings_;
};

struct Processor {
  std::string vendor;
  std::string brand;
  UINT32 signature = 0;
  UINT32 features = 0;
  bool is64 = false;
};

Processor hostProcessor() {
  Processor processor;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    const unsigned words[] = {b, d, c};
    processor.vendor.assign(reinterpret_cast<const char*>(words), sizeof words);
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    processor.signature = a;
    processor.features = d;
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) processor.is64 = (d >> 29) & 1;
  std::array<unsigned, 12> brand{};
  if (__get_cpuid(0x80000002, &brand[0], &brand[1], &brand[2], &brand[3]) &&
      __get_cpuid(0x80000003, &brand[4], &brand[5], &brand[6], &brand[7]) &&
      __get_cpuid(0x80000004, &brand[8], &brand[9], &brand[10], &brand[11])) {
    processor.brand.assign(reinterpret_cast<const char*>(brand.data()), sizeof brand);
    processor.brand.erase(processor.brand.find_last_not_of(std::string_view("\0 ", 2)) + 1);
    processor.brand.erase(0, processor.brand.find_first_not_of(' '));
  }
  return processor;
}

// clang-format off
Bytes smbiosStructures(UINT64 ramBytes) {
  const Processor cpu = hostProcessor();
  const UINT64 ramMiB = ramBytes >> 20;
  Bytes out;
  Record(0, 0x0000)  // BIOS
      .text(kVendor).text("1.0").u16(0).text("01/01/2027").u8(0)
      .u64(UINT64{1} << 3)  // characteristics not supported
      .u8(1).u8((1u << 3) | (1u << 4))  // ACPI; UEFI, a virtual machine
      .u8(1).u8(0).u8(0xFF).u8(0xFF)
      .appendTo(out);
  Record(1, 0x0001)  // system
      .text(kVendor).text("hosted UEFI machine").text("1.0").text("").u64(0).u64(0).u8(6).text("").text("uefi-host")
      .appendTo(out);
  Record(2, 0x0002)  // baseboard
      .text(kVendor).text("hosted board").text("1.0").text("").text("").u8(1).text("").u16(0x0003).u8(0x0A).u8(0)
      .appendTo(out);
  Record(3, 0x0003)  // chassis
      .text(kVendor).u8(0x01).text("").text("").text("")
      .appendTo(out);
  Record(4, 0x0004)  // processor
      .text("CPU 0").u8(3).u8(0xFE).text(cpu.vendor).u32(cpu.signature).u32(cpu.features).text(cpu.brand)
      .u8(0).u16(0).u16(0).u16(0).u8(0x41).u8(0x01).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).text("").text("").text("")
      .u8(1).u8(1).u8(1).u16(cpu.is64 ? 0x0004 : 0x0000).u16(0x0001).u16(1).u16(1).u16(1)
      .appendTo(out);
  Record(16, 0x0010)  // the memory array
      .u8(0x03).u8(0x03).u8(0x03).u32(0x80000000).u16(0xFFFE).u16(1).u64(ramBytes)
      .appendTo(out);
  Record(17, 0x0011)  // its one device
      .u16(0x0010).u16(0xFFFE).u16(0xFFFF).u16(0xFFFF).u16(ramMiB < 0x7FFF ? ramMiB : 0x7FFF).u8(0x01).u8(0)
      .text("RAM 0").text("").u8(0x07).u16(0x0004).u16(0).text(kVendor).text("").text("").text("").u8(0)
      .u32(ramMiB).u16(0).u16(0).u16(0).u16(0)
      .appendTo(out);
  Record(19, 0x0013)  // where the array is mapped
      .u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(0x0010).u8(1).u64(0).u64(ramBytes - 1)
      .appendTo(out);
  Record(32, 0x0020)  // boot: no errors
      .u16(0).u32(0).u8(0)
      .appendTo(out);
  Record(127, 0x007F).appendTo(out);
  return out;
}
// clang-format on

void installSmbios(ConfigurationTables& tables, Pages& pages, const Bytes& structures) {
  constexpr std::size_t kEntryBytes = 0x18;
  std::uint8_t* block = place(pages, EfiRuntimeServicesData, 32 + structures.size());
  if (!block) return;
  std::memcpy(block + 32, structures.data(), structures.size());
  Bytes entry;
  append(entry, "_SM3_");
  append(entry, 0, 1);  // checksum
  append(entry, kEntryBytes, 1);
  append(entry, 3, 1);  // SMBIOS 3.0.0
  append(entry, 0, 1);
  append(entry, 0, 1);
  append(entry, 1, 1);  // entry point revision
  append(entry, 0, 1);
  append(entry, structures.size(), 4);
  append(entry, reinterpret_cast<std::uintptr_t>(block + 32), 8);
  entry[5] = checksumOf(entry.data(), entry.size());
  std::memcpy(block, entry.data(), entry.size());
  tables.install(gEfiSmbios3TableGuid, block);
}

}  // namespace

void installMachineTables(ConfigurationTables& tables, Pages& pages, UINT64 ramBytes, const GivenTables& given) {
  if (given.acpi.empty()) {
    installOwnAcpi(tables, pages);
  } else {
    installGivenAcpi(tables, pages, given.acpi);
  }
  installSmbios(tables, pages, given.smbios.empty() ? smbiosStructures(ramBytes) : given.smbios);
}

}  // namespace host::fw
