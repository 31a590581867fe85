// Variables and time as images see them, run by a test image that reports
// every status and value on ConOut; and what lasts from one command line or
// boot to the next.
#include "Common/AppFixture.h"
#include "Common/ScratchVolume.h"

#include <string>
#include <vector>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::Options;
using apps::Writes;

// A scratch volume holding the probe image under the name the command lines below find as
// "variableprobe", without its extension and in another case.
class ProbeVolume : public apps::ScratchVolume {
 public:
  ProbeVolume() { image(EFI_TEST_IMAGES_DIR "/VariableProbe.efi", "VariableProbe.efi"); }
};

// Without variables the platform starts with the firmware's own only; with them it starts from a
// text that variables() gave earlier. Each test declares its volume before the platforms on it, so
// the directory outlives them.
std::unique_ptr<host::Platform> PlatformOn(const ProbeVolume& volume, std::optional<std::string> variables = {}) {
  host::PlatformOptions options = Options();
  options.volume = volume.path();
  options.variables = std::move(variables);
  return MakePlatform(options);
}

// Widens char by char, which is right for ASCII only, and adds the line end that the image writes.
std::vector<std::u16string> Lines(const std::vector<std::string>& lines) {
  std::vector<std::u16string> texts;
  for (const auto& line : lines) texts.push_back(std::u16string(line.begin(), line.end()) + u"\r\n");
  return texts;
}

// The first two lines of a run: whether ProbeKeep and ProbeGone were there.
// Each run starts with its ProbeKeep line; how many lines follow depends on
// the variables it lists.
std::vector<std::u16string> Before(const host::Platform& platform, std::size_t run) {
  const auto writes = Writes(platform);
  std::size_t seen = 0;
  // Stopping one short of the end keeps the two-line copy below inside the vector, and covers an
  // empty one.
  for (std::size_t line = 0; line + 1 < writes.size(); ++line) {
    if (!writes[line].starts_with(u"Get ProbeKeep ")) continue;
    // Runs count from 0: for run 1 the first match only raises seen to 1, and the second match is
    // returned.
    if (seen++ == run) return {writes.begin() + line, writes.begin() + line + 2};
  }
  // Marks the test failed but lets it go on, so two missing runs that compare equal as empty lists
  // still do not pass.
  ADD_FAILURE() << "no run " << run;
  return {};
}

const std::vector<std::u16string> kBothAbsent =
    Lines({"Get ProbeKeep no room 8000000E 0 8000000E", "Get ProbeGone no room 8000000E 0 8000000E"});

TEST(Variables, BehaveAsUefiDefinesThem) {
  const ProbeVolume volume;
  auto platform = PlatformOn(volume);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"variableprobe");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // Numbers are hexadecimal. ProbeVar is "abc" with size 3, and 5 once "de" is appended. The
  // limits 40000 and 8000 are the 262144 and 32768 bytes that the malformed-store test runs into.
  // AuditMode takes ten code units with its NUL, so 20 bytes, or 14. An accuracy of 2FAF080 is
  // 50,000,000 millionths of a ppm; 7EE is the year 2030 and zone 3C is 60 minutes. The last two
  // lines create ProbeKeep and ProbeGone, for a later run to find.
  EXPECT_EQ(Writes(*platform),
            Lines({
                "Get ProbeKeep no room 8000000E 0 8000000E",
                "Get ProbeGone no room 8000000E 0 8000000E",
                // EFI_BUFFER_TOO_SMALL with the size needed, then the value and its attributes.
                "Get PlatformLang no room 80000005 3 0 attr 7 size 3 en.",
                "Get Lang no room 80000005 4 0 attr 7 size 4 eng.",
                "Get PlatformLangCodes no room 80000005 3 0 attr 6 size 3 en.",
                "Get BootOrder no room 80000005 2 0 attr 7 size 2 ..",
                "Get Missing no room 8000000E 0 8000000E",
                "Set 0",
                "Get ProbeVar no room 80000005 3 0 attr 7 size 3 abc",
                "Set other attributes 80000002",
                "Append 0",
                "Append nothing 0",
                "Get ProbeVar no room 80000005 5 0 attr 7 size 5 abcde",
                "Runtime without boot 80000002",
                "Authenticated 80000003",
                "Unknown attribute 80000002",
                "Empty name 80000002",
                "No data pointer 80000002",
                "Set read-only 80000008",
                "Too big 80000002",
                // The firmware's own first: those of a real machine in setup mode, then those of a shell's.
                "Names",
                "  global:AuditMode",
                "  global:Boot0000",
                "  global:BootCurrent",
                "  global:BootOptionSupport",
                "  global:BootOrder",
                "  global:ConIn",
                "  global:ConInDev",
                "  global:ConOut",
                "  global:ConOutDev",
                "  global:DeployedMode",
                "  global:ErrOut",
                "  global:ErrOutDev",
                "  global:Lang",
                "  global:LangCodes",
                "  global:OsIndicationsSupported",
                "  global:PlatformLang",
                "  global:PlatformLangCodes",
                "  global:SecureBoot",
                "  global:SetupMode",
                "  global:SignatureSupport",
                "  global:Timeout",
                "  probe:ProbeVar",
                "Names end 8000000E",
                "Next after ProbeVar 8000000E 20",
                "Next after unknown 80000002",
                // AuditMode and its NUL.
                "First no room 80000005 14",
                "Next in 0 bytes 80000002",
                "QueryVariableInfo 0 max 40000 used 217 largest 8000",
                "QueryVariableInfo none 80000002",
                "Delete 0",
                "Get ProbeVar no room 8000000E 0 8000000E",
                "Delete again 8000000E",
                // UTC from the host's clock; 50 ppm.
                "GetTime 0 after 2024 1 zone 0 accuracy 2FAF080 resolution 1 zero 0",
                "GetTime null 80000002",
                "SetTime 0",
                "GetTime 0 7EE 1 2 3 4 zone 3C daylight 1",
                "SetTime February 30 80000002",
                "Keep 0",
                "Gone 0",
            }));
  ExpectCleanRun(*platform);
}

TEST(Variables, LastAsNvramDoes) {
  const ProbeVolume volume;
  auto first = PlatformOn(volume);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->runCommandLine(u"variableprobe"));
  // The first run finds neither variable and sets both as it ends; only this second one can report
  // them, which is why run 1 is read below.
  ASSERT_TRUE(first->runCommandLine(u"variableprobe"));
  EXPECT_EQ(Before(*first, 1), Lines({"Get ProbeKeep no room 80000005 4 0 attr 7 size 4 kept",
                                      "Get ProbeGone no room 80000005 4 0 attr 2 size 4 gone"}))
      << "the next command line of the same boot sees both";

  const std::string nonVolatile = first->variables(host::Platform::Variables::NonVolatile);
  // The newlines at both ends pin a whole record: attributes 7 include non-volatile, and 6B657074
  // is "kept" in hex. ProbeGone has attributes 2, boot service access alone, and so must be
  // missing.
  EXPECT_NE(nonVolatile.find("\n5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 ProbeKeep 6B657074\n"), std::string::npos)
      << nonVolatile;
  EXPECT_EQ(nonVolatile.find("ProbeGone"), std::string::npos);
  EXPECT_EQ(nonVolatile.find("LangCodes"), std::string::npos) << "the firmware's own are not kept";

  auto rebooted = PlatformOn(volume, nonVolatile);
  ASSERT_TRUE(rebooted);
  ASSERT_TRUE(rebooted->runCommandLine(u"variableprobe"));
  EXPECT_EQ(Before(*rebooted, 0), Lines({"Get ProbeKeep no room 80000005 4 0 attr 7 size 4 kept",
                                         "Get ProbeGone no room 8000000E 0 8000000E"}))
      << "a new boot keeps the non-volatile one only";

  // Unlike the non-volatile text, this one carries ProbeGone too, so the new platform has to start
  // just as the second run did.
  auto nextLine = PlatformOn(volume, first->variables(host::Platform::Variables::All));
  ASSERT_TRUE(nextLine);
  ASSERT_TRUE(nextLine->runCommandLine(u"variableprobe"));
  EXPECT_EQ(Before(*nextLine, 0), Before(*first, 1)) << "carried whole, as from one worker to the next";

  // Same volume but no variables passed: nothing may have been kept on the volume itself.
  auto fresh = PlatformOn(volume);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->runCommandLine(u"variableprobe"));
  EXPECT_EQ(Before(*fresh, 0), kBothAbsent);
}

TEST(Variables, AMalformedStoreIsRefusedByLine) {
  const ProbeVolume volume;
  // The uncommented ones lack the data, have a GUID one digit short, or give half a byte of data.
  // In a name, a percent sign needs four hex digits after it, which "%00me" does not have.
  const std::string malformed[] = {
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 Name\n",          "5A17E2C4-0B3D-4C8E-916F-2D843B70A51 7 Name 00\n",
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 Name 0\n",
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 1 Name 00\n",   // no access attributes
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 27 Name 00\n",  // authenticated
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 Na%00me 00\n",
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 Na\x83me 00\n",  // a raw byte would not be written back as it is
      "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 Name 00 extra\n",
  };
  for (const auto& text : malformed) {
    SCOPED_TRACE(text);
    host::PlatformOptions options = Options();
    options.volume = volume.path();
    options.variables = "# comment\n" + text;
    const auto platform = host::Platform::create(options);
    ASSERT_FALSE(platform);
    EXPECT_EQ(platform.error(),
              "cannot read the variables: line 2 is not GUID ATTRIBUTES NAME DATA with hex "
              "attributes and data");
  }
  // No more than the store could hold at run time.
  const std::string line = "5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 7 V";
  host::PlatformOptions options = Options();
  options.volume = volume.path();
  // Two hex digits make a byte, so the data alone is exactly 32768 bytes; it is refused because
  // the name counts towards the size as well.
  options.variables = line + " " + std::string(2 * 32768, 'A') + "\n";
  EXPECT_EQ(host::Platform::create(options).error(),
            "cannot read the variables: line 1 holds a variable larger than 32768 bytes");
  options.variables = "";
  for (char name = 'a'; name < 'j'; ++name) *options.variables += line + name + " " + std::string(60000, 'B') + "\n";
  EXPECT_EQ(host::Platform::create(options).error(),
            "cannot read the variables: line 9 takes the store past its 262144 bytes");

  // Names with blanks, percent signs and other code units come back as they were.
  auto platform = PlatformOn(volume, std::string("5A17E2C4-0B3D-4C8E-916F-2D843B70A51E 3 a%0020b%0025%00E9 41\n"));
  ASSERT_TRUE(platform);
  // The name is read as a blank, a percent sign and U+00E9 among plain letters, and must be
  // written with the same four-digit escapes; a bare blank would split the record's fields.
  EXPECT_NE(platform->variables(host::Platform::Variables::All).find(" 3 a%0020b%0025%00E9 41\n"), std::string::npos);
}

}  // namespace
