// A real machine's tables given to uefi-host: a folder of ACPI tables as
// acpidump -b or sysfs holds them and an SMBIOS dump, read by the command,
// reaching the image in its worker; the forms each may take; and the one
// line each file that does not hold together gets.
#include "Common/GivenTableBytes.h"
#include "Common/ScratchFolder.h"
#include "Common/UefiHostRun.h"
#include "Tool/Arguments.h"
#include "Tool/TableFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using tables::Bytes;

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed and
// complete when the call returns; the parent folder must exist already.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tables of a machine as acpidump -b writes them, with the root tables the platform makes anew.
void WriteMachine(const std::filesystem::path& folder) {
  // This makes the folder itself too, as the parent of dynamic, so the writes below have somewhere
  // to go.
  std::filesystem::create_directories(folder / "dynamic");  // as in /sys/firmware/acpi/tables: passed over
  WriteFile(folder / "apic.dat", tables::Acpi("APIC", 4, 44));
  WriteFile(folder / "dsdt.dat", tables::Acpi("DSDT", 2, 36));
  WriteFile(folder / "facp.dat", tables::Acpi("FACP", 6, 276));
  WriteFile(folder / "facs.dat", tables::Facs());
  WriteFile(folder / "xsdt.dat", tables::Acpi("XSDT", 1, 44));
  // Nothing but the signature is filled in. The checksum stays zero and does not hold, yet a
  // machine with this file is expected to run, whereas a bad checksum in an SSDT is refused
  // further down.
  Bytes rsdp(36);
  std::memcpy(rsdp.data(), "RSD PTR ", 8);
  WriteFile(folder / "rsdp.dat", rsdp);
}

TEST(TableFiles, ARealMachinesTablesReachTheImageInItsWorker) {
  const ScratchFolder scratch("tables");
  WriteMachine(scratch.path() / "acpi");
  WriteFile(scratch.path() / "smbios.bin", tables::DumpBin(tables::RealStructures()));
  const auto run = RunUefiHostIn(scratch, "--acpi " + (scratch.path() / "acpi").string() + " --smbios " +
                                              (scratch.path() / "smbios.bin").string() + " -C " +
                                              EFI_TEST_IMAGES_DIR + " tablesprobe.efi");
  EXPECT_EQ(run.exit, 0) << run.err;
  // APIC and FACP alone are listed in the XSDT the image sees. The DSDT is reached through the
  // FADT's X_DSDT instead, and the XSDT and RSDP files do not appear as entries.
  for (const char* said : {"XSDT XSDT -> APIC FACP checksums yes\r\n",
                           "FADT revision 6 hardware-reduced no X_DSDT DSDT checksum yes\r\n",
                           "structures 0 (Real Vend) 1 (Real Make) 127 ends at the table's end yes\r\n"}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << said << " in\n" << run.out << run.err;
  }
}

TEST(TableFiles, AnSmbiosDumpInEachFormItComesIn) {
  const Bytes structures = tables::RealStructures();
  Bytes smbios21(32);
  std::memcpy(smbios21.data(), "_SM_", 4);
  // The two fields set here are the structures' length in bytes, two bytes wide, and where they
  // begin, four bytes wide. The start is 32 because the structures follow the 32-byte entry point
  // in the file.
  tables::Put(smbios21, 0x16, structures.size(), 2);
  tables::Put(smbios21, 0x18, 32, 4);
  smbios21.insert(smbios21.end(), structures.begin(), structures.end());
  // Structures alone carry no total length, so the reader has to find the end by walking to the
  // end-of-table structure and drop the four bytes after it.
  Bytes trailed = structures;
  trailed.insert(trailed.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"dmidecode --dump-bin, SMBIOS 3.0", tables::DumpBin(structures)},
      {"dmidecode --dump-bin, SMBIOS 2.1", smbios21},
      {"the structures alone, as sysfs holds them", structures},
      {"what follows the end-of-table structure is not part of them", trailed},
  };
  for (const auto& form : cases) {
    SCOPED_TRACE(form.name);
    const ScratchFolder scratch("smbios");
    WriteFile(scratch.path() / "dump", form.file);
    const auto read = host::tool::readSmbiosFile(scratch.path() / "dump");
    ASSERT_TRUE(read) << read.error();
    // Every form gives the same bytes, without the entry point that came before them in the first
    // two.
    EXPECT_EQ(*read, structures);
  }
}

TEST(TableFiles, EachFileThatDoesNotHoldTogetherIsOneLine) {
  Bytes badSum = tables::Acpi("SSDT", 2, 40);
  // One flipped bit changes the byte sum by 1, so the checksum cannot hold. Byte 20 lies outside
  // the signature and the length, which leaves the checksum as the one thing wrong.
  badSum[20] ^= 1;
  Bytes longer = tables::Acpi("SSDT", 2, 40);
  // The 36 bytes left are a whole header, so the length of 40 can still be read and compared with
  // what is there.
  longer.resize(36);
  const Bytes structures = tables::RealStructures();
  // Dropping the last byte leaves the final structure with one of the two zeros that end its
  // strings. It is the third, which is why the message names structure 3.
  Bytes unended(structures.begin(), structures.end() - 1);
  Bytes pastEnd = tables::DumpBin(structures);
  // Offset 16 of the 3.0 entry point holds the eight-byte start of the structures; 4096 is well
  // past the end of this small file.
  tables::Put(pastEnd, 16, 4096, 8);
  Bytes shortArea = structures;
  // A structure's second byte is the length of its formatted area. The header alone takes 4 bytes,
  // so 3 is impossible.
  shortArea[1] = 3;
  const struct {
    const char* name;
    const char* option;
    std::function<void(const std::filesystem::path&)> make;  // the folder or file the option names
    // The path differs from run to run, so most of these fragments start at or just before the
    // quote that closes it.
    std::string said;
  } cases[] = {
      {"no folder", "--acpi", [](const auto&) {}, "--acpi cannot read the folder '"},
      {"no FADT", "--acpi",
       [](const auto& folder) {
         std::filesystem::create_directory(folder);
         WriteFile(folder / "dsdt.dat", tables::Acpi("DSDT", 2, 36));
       },
       "' holds no FADT (FACP)"},
      {"no DSDT", "--acpi",
       [](const auto& folder) {
         std::filesystem::create_directory(folder);
         WriteFile(folder / "facp.dat", tables::Acpi("FACP", 6, 276));
       },
       "' holds no DSDT"},
      {"a checksum that does not hold", "--acpi",
       [&](const auto& folder) {
         // A complete machine goes in first, so that the added file is the one reason left to
         // refuse the folder.
         WriteMachine(folder);
         WriteFile(folder / "ssdt1.dat", badSum);
       },
       "ssdt1.dat' SSDT's checksum does not hold"},
      {"a table shorter than its length", "--acpi",
       [&](const auto& folder) {
         WriteMachine(folder);
         WriteFile(folder / "ssdt1.dat", longer);
       },
       "ssdt1.dat' SSDT says it is 40 bytes long but 36 are there"},
      {"a file that is not a table", "--acpi",
       [](const auto& folder) {
         WriteMachine(folder);
         WriteFile(folder / "notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n', 0, 0});
       },
       "notes.txt' does not begin with an ACPI table's signature"},
      {"no file", "--smbios", [](const auto&) {}, "' cannot be read"},
      {"strings without their end", "--smbios", [&](const auto& file) { WriteFile(file, unended); },
       "' structure 3 (at byte 55) has strings that run past the end of the data"},
      {"an entry point past the file", "--smbios", [&](const auto& file) { WriteFile(file, pastEnd); },
       "' has no structures where its entry point says they begin"},
      {"a formatted area shorter than its header", "--smbios", [&](const auto& file) { WriteFile(file, shortArea); },
       "' structure 1 (at byte 0) says its formatted area is shorter than its header"},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    const ScratchFolder scratch("refused");
    // Nothing exists at this path until make puts it there, so the cases with an empty make name a
    // missing folder or file.
    const std::filesystem::path named = scratch.path() / "given";
    refused.make(named);
    // The argument list holds a bare pointer into this string, so the string has to outlive the
    // parse.
    const std::string path = named.string();
    // The files are read while the arguments are parsed, so a bad one is refused before any image
    // is started.
    const auto request = host::tool::parseArguments(std::vector<const char*>{refused.option, path.c_str(), "x"});
    ASSERT_FALSE(request);
    EXPECT_TRUE(request.error().starts_with(std::string(refused.option))) << request.error();
    EXPECT_NE(request.error().find(refused.said), std::string::npos) << request.error();
    EXPECT_EQ(request.error().find('\n'), std::string::npos) << request.error();
  }
}

}  // namespace
