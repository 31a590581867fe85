// The machine's configuration tables: what a test image finds and checks in
// them and how InstallConfigurationTable treats a table of its own; and the
// ACPI and SMBIOS tables read by the tools people read a real machine's with
// (acpica-tools' iasl, dmidecode), from dumps made as those tools make them.
#include "Common/AppFixture.h"
#include "Common/GivenTableBytes.h"
#include "Common/ScratchVolume.h"
#include "Firmware/GivenTables.h"

#include <Guid/Acpi.h>
#include <Guid/SmBios.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ScratchVolume;
using apps::TestImageOptions;
using apps::Writes;

// Finds a configuration table by comparing the GUIDs byte for byte. The result points at the table
// itself, not at a copy, and is null when no entry carries the GUID.
const std::uint8_t* TableOf(EFI_SYSTEM_TABLE* system, const EFI_GUID& guid) {
  for (UINTN index = 0; index < system->NumberOfTableEntries; ++index) {
    if (std::memcmp(&system->ConfigurationTable[index].VendorGuid, &guid, sizeof guid) == 0) {
      return static_cast<const std::uint8_t*>(system->ConfigurationTable[index].VendorTable);
    }
  }
  return nullptr;
}

// The image makes the checks itself and writes each verdict, so a failure shows up here as a yes
// turned into something else. The calls build on each other: the table is added, replaced under
// the same GUID, removed, and then no longer found, 8000000E.
TEST(MachineTables, AnImageFindsTheTablesAndInstallsOneOfItsOwn) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"tablesprobe.efi");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  const std::vector<std::u16string> expected = {
      u"system table CRC yes\r\n",
      u"ACPI 2.0 table yes ACPI 1.0 table the same yes\r\n",
      u"RSDP RSD PTR  revision 2 checksums yes 16-byte aligned yes\r\n",
      u"XSDT XSDT -> FACP APIC checksums yes\r\n",
      u"RSDT RSDT checksum yes the XSDT's entries yes\r\n",
      u"FADT revision 6 hardware-reduced yes X_DSDT DSDT checksum yes\r\n",
      u"SMBIOS 3 table yes\r\n",
      u"entry _SM3_ version 3.0 checksum yes\r\n",
      u"structures 0 (uefi-host) 1 (uefi-host) 2 3 4 16 17 19 32 127 ends at the table's end yes\r\n",
      u"InstallConfigurationTable(new) 0 count +1 yes found yes CRC yes group signaled yes\r\n",
      u"InstallConfigurationTable(replace) 0 count same yes found yes CRC yes\r\n",
      u"InstallConfigurationTable(remove) 0 count back yes gone yes others kept yes CRC yes\r\n",
      u"InstallConfigurationTable(remove again) 8000000E\r\n",
      u"InstallConfigurationTable(Guid NULL) 80000002\r\n",
  };
  EXPECT_EQ(Writes(*platform), expected);
  ExpectCleanRun(*platform);
}


// A real machine's tables, as --acpi and --smbios give them: the platform
// makes the RSDP, XSDT and RSDT around them anew, points the FADT at the
// DSDT and FACS where it placed them, and offers the SMBIOS structures under
// an entry point of its own.
TEST(MachineTables, AnImageFindsARealMachinesTablesWhereGiven) {
  auto options = TestImageOptions();
  // These 7 bytes follow the 36-byte ACPI header, which gives the DSDT its length of 43.
  const tables::Bytes dsdtAml = {0x10, 0x06, '\\', '_', 'S', 'B', '_'};
  // Given in the order of their files' names, as --acpi reads them: not the order the root tables list.
  for (const tables::Bytes& table : {tables::Acpi("APIC", 4, 44), tables::Acpi("DSDT", 2, 43, dsdtAml),
                                     tables::Acpi("FACP", 6, 276), tables::Facs(), tables::Acpi("SSDT", 2, 36)}) {
    // An error and a plain no both fail here, since value_or turns the error into false.
    ASSERT_TRUE(host::fw::isGivenAcpiTable(table).value_or(false));
    // The order matters later: the DSDT is second, so the last check finds it again as acpi[1].
    options.tables.acpi.push_back(table);
  }
  ASSERT_TRUE(host::fw::checkAcpiSet(options.tables.acpi));
  options.tables.smbios = tables::RealStructures();
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"tablesprobe.efi");
  ASSERT_TRUE(status) << status.error();
  const auto writes = Writes(*platform);
  // Nine lines are needed for the range below to be valid. It skips the first line, on the system
  // table's CRC, and leaves out those on InstallConfigurationTable, which do not depend on the
  // tables given.
  ASSERT_GE(writes.size(), 9u);
  EXPECT_EQ(std::vector(writes.begin() + 1, writes.begin() + 9),
            (std::vector<std::u16string>{
                u"ACPI 2.0 table yes ACPI 1.0 table the same yes\r\n",
                u"RSDP RSD PTR  revision 2 checksums yes 16-byte aligned yes\r\n",
                u"XSDT XSDT -> APIC FACP SSDT checksums yes\r\n",
                u"RSDT RSDT checksum yes the XSDT's entries yes\r\n",
                u"FADT revision 6 hardware-reduced no X_DSDT DSDT checksum yes\r\n",
                u"SMBIOS 3 table yes\r\n",
                u"entry _SM3_ version 3.0 checksum yes\r\n",
                u"structures 0 (Real Vend) 1 (Real Make) 127 ends at the table's end yes\r\n",
            }));
  ExpectCleanRun(*platform);
  // The FADT's 64-bit fields lead to copies of the given DSDT and FACS; its 32-bit ones are zero.
  const std::uint8_t* rsdp = TableOf(platform->systemTable(), gEfiAcpi20TableGuid);
  // The XSDT's address is the 8 bytes at offset 24 of the RSDP.
  const auto* xsdt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(tables::Get(rsdp + 24, 8)));
  // The XSDT's 8-byte entries start after its 36-byte header, so offset 44 is the second one. That
  // is the FACP here, because the APIC was given before it; the signature is asserted before any
  // FADT offset is used.
  const auto* fadt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(tables::Get(xsdt + 44, 8)));
  ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(fadt), 4), "FACP");
  // Offsets 36 and 40 are the 32-bit addresses of the FACS and the DSDT; 132 and 140 below are
  // their 64-bit counterparts.
  EXPECT_EQ(tables::Get(fadt + 36, 4), 0u);
  EXPECT_EQ(tables::Get(fadt + 40, 4), 0u);
  const auto* facs = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(tables::Get(fadt + 132, 8)));
  const auto* dsdt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(tables::Get(fadt + 140, 8)));
  ASSERT_NE(facs, nullptr);
  ASSERT_NE(dsdt, nullptr);
  // Comparing the contents shows that the FADT leads to the bytes given, wherever the platform
  // placed them.
  EXPECT_EQ(std::vector(facs, facs + 64), tables::Facs());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(facs) % 64, 0u) << "the FACS is 64-byte aligned";
  EXPECT_EQ(std::vector(dsdt, dsdt + 43), options.tables.acpi[1]);
}

// Copies the value out, since table fields need not be aligned for their type: an XSDT entry at
// offset 36 is not on an 8-byte boundary, for one. The bytes are taken in the host's own order,
// and T must be trivially copyable.
template <class T>
T Read(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The shell's command -v exits 0 only when it finds the name, and its output is discarded to keep
// the test log readable.
bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Its standard output and error together, and whether it exited 0.
std::pair<std::string, bool> RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // This covers a pipe or shell that cannot be started. A command the shell does not find still
  // gets a pipe, and shows up as a failing exit status.
  if (!pipe) return {"cannot run " + command, false};
  char buffer[4096];
  // Reads until nothing more comes, which is when the tool has closed its output. Closing the pipe
  // earlier could end a tool that is still writing.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  // pclose waits for the command and gives its wait status, which is 0 only for a normal exit with
  // code 0.
  return {out, pclose(pipe) == 0};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// tool opens it.
void Write(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t count) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

TEST(MachineTables, IaslDisassemblesEveryAcpiTable) {
  // A machine without the tool skips the test rather than failing it.
  if (!HaveTool("iasl")) GTEST_SKIP() << "iasl is not installed (Debian package acpica-tools)";
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const std::uint8_t* rsdp = TableOf(platform->systemTable(), gEfiAcpi20TableGuid);
  ASSERT_NE(rsdp, nullptr);
  const auto* xsdt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(Read<UINT64>(rsdp + 24)));
  // The platform's own XSDT lists the FACP first and the APIC second, so the FADT is at offset 36
  // here, not at 44 as with the given tables above.
  const auto* fadt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(Read<UINT64>(xsdt + 36)));
  const auto* madt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(Read<UINT64>(xsdt + 44)));
  const auto* dsdt = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(Read<UINT64>(fadt + 140)));
  ScratchVolume dump;
  // What each disassembly must say, besides iasl finding nothing wrong.
  const struct {
    const char* name;
    const std::uint8_t* table;
    std::vector<std::string> said;
  } cases[] = {
      {"xsdt", xsdt, {"XSDT", "ACPI Table Address   0 : "}},
      {"facp", fadt, {"Hardware Reduced (V5) : 1", "FADT Minor Revision : 00"}},
      {"apic", madt, {"Local Apic Address : FEE00000", "Processor Enabled : 1", "Address : FEC00000"}},
      {"dsdt", dsdt, {"DefinitionBlock (\"\", \"DSDT\", 2, \"UHOST \", \"UEFIHOST\"", "Scope (\\_SB)"}},
  };
  for (const auto& table : cases) {
    SCOPED_TRACE(table.name);
    const auto binary = dump.path() / (std::string(table.name) + ".dat");
    // Every table in the list starts with the common ACPI header, whose 32-bit length at offset 4
    // covers the whole table, header included.
    Write(binary, table.table, Read<UINT32>(table.table + 4));
    // With -d iasl writes its disassembly beside the input, so xsdt.dat gives xsdt.dsl, which is
    // read back from the scratch volume below.
    const auto [out, ok] = RunTool("cd " + dump.path().string() + " && iasl -d " + binary.string());
    EXPECT_TRUE(ok) << out;
    // The messages are searched as well as the exit status, so a complaint that leaves the status
    // at 0 still fails the test.
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    const std::string text = dump.read(std::string(table.name) + ".dsl");
    for (const std::string& said : table.said) EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
  }
}

TEST(MachineTables, DmidecodeReadsTheSmbiosTablesAsTheHostedMachine) {
  if (!HaveTool("dmidecode")) GTEST_SKIP() << "dmidecode is not installed (Debian package dmidecode)";
  auto options = TestImageOptions();
  // 384 MB is set here so that the sizes dmidecode prints below can be traced to this option: the
  // maximum capacity, the memory device and the mapped range must all follow it.
  options.memory = UINT64{384} << 20;
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const std::uint8_t* entry = TableOf(platform->systemTable(), gEfiSmbios3TableGuid);
  ASSERT_NE(entry, nullptr);
  // A dump as dmidecode --dump-bin makes one: the entry point, its address
  // changed to where the structures follow it in the file, at 32.
  std::vector<std::uint8_t> file(entry, entry + entry[6]);
  // In the SMBIOS 3 entry point, offset 12 holds the size of the structure table and offset 16 its
  // 64-bit address. Both are read from the original entry, since the copy's address is about to be
  // changed.
  const UINT32 length = Read<UINT32>(entry + 12);
  const auto* structures = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(Read<UINT64>(entry + 16)));
  const UINT64 offset = 32;
  std::memcpy(file.data() + 16, &offset, sizeof offset);
  // The checksum byte is cleared before summing, so that the old value does not count. Its new
  // value is the negative of the sum modulo 256, so that all the entry's bytes add up to 0: a sum
  // of 0x30 would give 0xD0.
  file[5] = 0;
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : file) sum = static_cast<std::uint8_t>(sum + byte);
  file[5] = static_cast<std::uint8_t>(-sum);
  // Zeros fill the gap after the entry point, so that the structures start exactly at 32, the
  // offset written into its address field.
  file.resize(32);
  file.insert(file.end(), structures, structures + length);
  ScratchVolume dump;
  Write(dump.path() / "smbios.bin", file.data(), file.size());
  const auto [out, ok] = RunTool("dmidecode --from-dump " + (dump.path() / "smbios.bin").string());
  EXPECT_TRUE(ok) << out;
  for (const char* said :
       {"SMBIOS 3.0.0 present.", "Vendor: uefi-host", "UEFI is supported", "System is a virtual machine",
        "Manufacturer: uefi-host", "Product Name: hosted UEFI machine", "Type: Motherboard", "Central Processor",
        "Core Count: 1", "Maximum Capacity: 384 MB", "Size: 384 MB", "Range Size: 384 MB", "No errors detected",
        "End Of Table"}) {
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  }
  // dmidecode can report a malformed structure in its text, so these words are looked for even
  // when it exits 0 and every expected string is there.
  EXPECT_EQ(out.find("Invalid"), std::string::npos) << out;
  EXPECT_EQ(out.find("wrong"), std::string::npos) << out;
}

}  // namespace
