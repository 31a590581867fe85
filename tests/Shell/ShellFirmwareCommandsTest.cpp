// The commands on the firmware's variables, boot options and console as a
// script runs them, its whole output compared line by line; the volume's
// device path, whose partition size is the host's, is read from map.
#include "Shell/CommandCases.h"

#include <string>
#include <vector>

namespace {

using apps::Lines;
using apps::ScratchVolume;

// The volume's device path as map shows it.
std::string VolumePath(host::Platform& platform) {
  const std::string text = apps::Printed(platform, u"map");
  // If map shows no PciRoot, start is npos and substr throws std::out_of_range, so the test stops
  // here instead of comparing against a wrong path. If no line break follows, the second find
  // gives npos, the count comes out larger than what is left, and substr simply takes the text to
  // its end.
  const std::size_t start = text.find("PciRoot");
  return text.substr(start, text.find("\r\n", start) - start);
}

std::string Replaced(std::string text, const std::string& mark, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that itself contains the mark is
  // not replaced again and the loop ends. The mark must not be empty, since an empty string is
  // found at every position and the loop would go on for good.
  for (std::size_t at = text.find(mark); at != text.npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

// The GUID of UEFI's global variables, in the upper case the commands print. A setvar without
// -guid lands in this namespace, as the expected lines for Foo show.
constexpr const char* kGlobal = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";

TEST(ShellFirmwareCommands, AScriptOfVariablesBootOptionsAndModesPrintsWhatTheRealShellPrints) {
  ScratchVolume volume;
  // The order of the script's lines carries the test. Foo is saved to vars.bin before it is
  // deleted, so that -l has something to bring back, and %lasterror% is echoed right after the
  // dmpstore that finds nothing, before another command can change it. recite.efi has to be on the
  // volume because bcfg add refuses a file it cannot open.
  volume.image(apps::kRecite, "recite.efi")
      .file("firmware.nsh",
            "@echo -off\n"
            "setvar Foo =0A0B\n"
            "setvar Foo\n"
            "setvar -guid 01234567-89AB-CDEF-0123-456789ABCDEF -nv -bs Wide =000102030405060708090A0B0C0D0E0F1011\n"
            "dmpstore -guid 01234567-89ab-cdef-0123-456789abcdef\n"
            "dmpstore Foo -s vars.bin\n"
            "dmpstore -d Foo\n"
            "dmpstore Foo\n"
            "echo %lasterror%\n"
            "dmpstore -l vars.bin\n"
            "dmpstore F*\n"
            "bcfg boot add 1 recite.efi Recite\n"
            "bcfg boot mv 1 0\n"
            "bcfg boot dump\n"
            "bcfg boot rm 1\n"
            "bcfg boot dump\n"
            "mode\n"
            "mode 80 25\n"
            "mode\n");
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  const std::string device = VolumePath(*platform);
  // Taken after VolumePath has run map, so whatever the console holds by then is left out and the
  // comparison starts with the script's own first output.
  const std::size_t before = platform->consoleText(host::ConsoleId::ConOut).size();
  const auto status = platform->runCommandLine(u"firmware.nsh");
  ASSERT_TRUE(status) << status.error();
  const std::string global = kGlobal;
  // Wide has 18 bytes, hence DataSize 0x12, one full row of 16 and a second row of 2. In bcfg the
  // option number is a place in the boot order, not the variable's number: add 1 puts Boot0001
  // behind Boot0000, mv 1 0 brings it to the front, and rm 1 then removes Boot0000, which has
  // moved to place 1. The star in mode's list marks the current mode and moves from 100 by 31 to
  // 80 by 25.
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut).substr(before),
            Replaced(Lines({global + " - Foo - 0002 Bytes",
                            "  00000000: 0A 0B                                            *..*",
                            "Variable NV+BS '01234567-89AB-CDEF-0123-456789ABCDEF:Wide' DataSize = 0x12",
                            "  00000000: 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  *................*",
                            "  00000010: 10 11                                            *..*",
                            "Save variable '" + global + ":Foo'",
                            "Delete variable '" + global + ":Foo': Success",
                            "dmpstore: No matching variables found.",
                            "0xE",
                            "Load variable '" + global + ":Foo': Success",
                            "Variable BS '" + global + ":Foo' DataSize = 0x02",
                            "  00000000: 0A 0B                                            *..*",
                            "Option: 00. Variable: Boot0001",
                            "  Desc    - Recite",
                            "  DevPath - {volume}/\\recite.efi",
                            "  Optional- N",
                            "Option: 01. Variable: Boot0000",
                            "  Desc    - UEFI Shell",
                            "  DevPath - {volume}/\\EFI\\BOOT\\BOOTIA32.EFI",
                            "  Optional- N",
                            "Option: 00. Variable: Boot0001",
                            "  Desc    - Recite",
                            "  DevPath - {volume}/\\recite.efi",
                            "  Optional- N",
                            "Available modes on standard output",
                            "  Col   80 Row   25   ",
                            "  Col  100 Row   31  *",  // as the shell leaves the console
                            "Available modes on standard output",
                            "  Col   80 Row   25  *",
                            "  Col  100 Row   31   "}),
                     "{volume}", device));
}

TEST(ShellFirmwareCommands, MemmapPrintsEachDescriptorAndTheTotals) {
  ScratchVolume volume;
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"memmap"));
  const std::string text = platform->consoleText(host::ConsoleId::ConOut);
  // Searching backwards from position 0 can match only at position 0, so this asks that the output
  // begin with the heading. The totals below need a line break before them, which means they must
  // start a line of their own; their figures are not compared.
  EXPECT_EQ(text.rfind("Type       Start            End              # Pages          Attributes\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nTotal Memory: "), text.npos) << text;
}

TEST(ShellFirmwareCommands, Refusals) {
  // Each row gives a label, the command line, the exact output and the status. A path that climbs
  // out of the volume gets the same message and EFI_NOT_FOUND as a missing file, so a script
  // cannot tell the two apart. The bcfg rows count on a boot order with a single option: place 0
  // exists, so mv 0 1 is refused for its 1, and rm 3 for its 3.
  const apps::CommandCase cases[] = {
      {"dmpstore of no such variable", u"dmpstore Nothing", "dmpstore: No matching variables found.\r\n",
       EFI_NOT_FOUND},
      {"dmpstore with a GUID that is not one", u"dmpstore -guid 1234", "dmpstore: Invalid argument - '1234'\r\n",
       EFI_INVALID_PARAMETER},
      {"dmpstore -guid without it", u"dmpstore -guid", "dmpstore: Missing argument for flag - '-guid'\r\n",
       EFI_INVALID_PARAMETER},
      {"dmpstore -l of a missing file", u"dmpstore -l gone.bin", "dmpstore: Cannot open file - 'gone.bin'\r\n",
       EFI_NOT_FOUND},
      {"dmpstore -l of a file out of the volume", u"dmpstore -l ..\\vars.bin",
       "dmpstore: Cannot open file - '..\\vars.bin'\r\n", EFI_NOT_FOUND},
      {"dmpstore -l of a file that is not a saved store", u"dmpstore -l junk.bin",
       "dmpstore: Incorrect file format - 'junk.bin'\r\n", EFI_VOLUME_CORRUPTED},
      {"dmpstore -d of a firmware variable", u"dmpstore -d PlatformLangCodes",
       std::string("Delete variable '") + kGlobal + ":PlatformLangCodes': Write Protected\r\n", EFI_ACCESS_DENIED},
      {"setvar of no such variable", u"setvar Nothing", "setvar: Variable not found - 'Nothing'\r\n", EFI_NOT_FOUND},
      {"setvar with data that is not hex", u"setvar Foo =0G", "setvar: Invalid argument - '=0G'\r\n",
       EFI_INVALID_PARAMETER},
      {"setvar with a bad option", u"setvar -x Foo =00", "setvar: Unknown flag - '-x'\r\n", EFI_INVALID_PARAMETER},
      {"setvar of a read-only variable", u"setvar BootCurrent =0100",
       "setvar: Unable to set - 'BootCurrent': Write Protected\r\n", EFI_ACCESS_DENIED},
      {"bcfg of something else than boot", u"bcfg driver dump", "bcfg: Invalid argument - 'driver'\r\n",
       EFI_INVALID_PARAMETER},
      {"bcfg add of a missing file", u"bcfg boot add 0 gone.efi Gone", "bcfg: Cannot open file - 'gone.efi'\r\n",
       EFI_NOT_FOUND},
      {"bcfg add of a file out of the volume", u"bcfg boot add 0 ..\\x.efi X",
       "bcfg: Cannot open file - '..\\x.efi'\r\n", EFI_NOT_FOUND},
      {"bcfg rm past the last option", u"bcfg boot rm 3", "bcfg: Invalid argument - '3'\r\n", EFI_INVALID_PARAMETER},
      {"bcfg mv past the last option", u"bcfg boot mv 0 1", "bcfg: Invalid argument - '1'\r\n", EFI_INVALID_PARAMETER},
      {"bcfg with an unknown operation", u"bcfg boot swap", "bcfg: Invalid argument - 'swap'\r\n",
       EFI_INVALID_PARAMETER},
      {"mode that the console lacks", u"mode 132 43", "mode: Invalid argument - '132 43'\r\n", EFI_INVALID_PARAMETER},
      {"mode with one number", u"mode 80", "mode: Too few arguments.\r\n", EFI_INVALID_PARAMETER},
  };
  // junk.bin must exist for its row to reach the format check; without it dmpstore -l would answer
  // that it cannot open the file, as it does for gone.bin.
  apps::RunCases(cases, {.fill = [](ScratchVolume& volume) {
                   volume.file("junk.bin", "not a store").image(apps::kRecite, "recite.efi");
                 }});
}

}  // namespace

namespace {

// The list length is kept honest so that only the node is at fault: its 4 byte header and the 4
// byte end node make the 8 that are announced, while the node claims 0xFFFF. A reader that trusted
// the node's length would walk far past the variable's data.
TEST(ShellFirmwareCommands, ABootOptionWhosePathRunsPastItIsShownUnreadable) {
  ScratchVolume volume;
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  // Attributes, FilePathListLength 8, "A", then a node that claims 0xFFFF bytes and an end node.
  ASSERT_TRUE(platform->runCommandLine(u"setvar -nv -bs -rt Boot0000 =010000000800410000000404FFFF7FFF0400"));
  // The script leaves the boot order alone, so the dump finds the rewritten Boot0000 at place 00.
  // The damaged path costs only its own line; the description before it and the Optional line
  // after it are still printed.
  ASSERT_TRUE(platform->runCommandLine(u"bcfg boot dump"));
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
            "Option: 00. Variable: Boot0000\r\n  Desc    - A\r\n  DevPath - (unreadable)\r\n  Optional- N\r\n");
}

}  // namespace
