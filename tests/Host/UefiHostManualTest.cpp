// What uefi-host says of itself (--help, --version, the manual page) against
// the options its parser accepts.
#include "Common/GivenTableBytes.h"
#include "Common/ScratchFolder.h"
#include "Shell/ShellWorld.h"
#include "Tool/Arguments.h"
#include "Tool/Options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

// A real machine's tables for --acpi and --smbios, which read them as they are parsed.
const ScratchFolder& GivenTables() {
  // Both statics are set up once, on the first call, which comes while kGoodValues is being built;
  // later calls return the same folder without writing again. The folder has to be declared before
  // the flag, because the lambda that sets the flag writes into it.
  static const ScratchFolder folder("manual-tables");
  static const bool written = [] {
    // The stream is a temporary, so it is closed and flushed at the end of the statement and the
    // file is complete before a parser opens it.
    const auto write = [](const std::filesystem::path& path, const tables::Bytes& bytes) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // An ofstream creates no directories, so this one has to exist before the two tables are
    // written into it.
    std::filesystem::create_directory(folder.path() / "acpi");
    write(folder.path() / "acpi" / "facp.dat", tables::Acpi("FACP", 6, 276));
    write(folder.path() / "acpi" / "dsdt.dat", tables::Acpi("DSDT", 2, 36));
    write(folder.path() / "smbios.bin", tables::DumpBin(tables::RealStructures()));
    return true;
  }();
  (void)written;
  return folder;
}

// A value each option taking one accepts. An option added to the table
// without one here fails the first test, naming it.
const std::map<std::string, std::string, std::less<>> kGoodValues = {
    {"--acpi", (GivenTables().path() / "acpi").string()},
    {"--smbios", (GivenTables().path() / "smbios.bin").string()},
    {"--volume", "/tmp"},
    {"--shell", "1.x"},
    {"--fail-output", "3"},
    {"--pool-limit", "0x100"},
    {"--timeout", "0.5"},
    {"--variables", "/tmp/nvram"},
    {"--keys", "y\n"},
    {"--keys-file", "/dev/null"},
    {"--console-mode", "0"},
    {"--console", "plain"},
    {"--memory", "512M"},
    {"--gop", "1024x768"},
    {"--screenshot", "/tmp/screen.png"},
    {"--disk", "/tmp/disk.img"},
};

// Runs the command through the shell and gathers what it prints to standard output. Standard error
// is not captured and the exit status is dropped, so a command that fails shows only as short or
// empty text. The unique_ptr calls pclose on each way out, but not on a null pipe.
std::string StandardOutputOf(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  // The pipe is tested before n is assigned, so a failed popen skips the loop and leaves an empty
  // string. Appending by count keeps any zero bytes.
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// A file that cannot be opened reads as an empty string, which is why the manual page test asserts
// that its text is not empty.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Keeps the first capture group of each match, so a pattern passed here needs one. The set drops
// repeats and order, which lets a listing be compared directly with TableNames().
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const auto& option : host::tool::options()) names.insert(std::string(option.name));
  return names;
}

// Roff text writes a literal hyphen as \-, so \-\-help becomes --help and the patterns below can
// match it. Other escapes, such as \fB, stay as they are.
std::string Unroff(std::string page) { return std::regex_replace(page, std::regex(R"(\\-)"), "-"); }

// Every option of the table, in each of its spellings: the long name with its
// value as the next word or after =, and the short form, alone or with its
// value attached.
TEST(UefiHostManual, TheParserAcceptsEveryOptionOfTheTable) {
  for (const auto& option : host::tool::options()) {
    const bool valued = option.kind != host::tool::ValueKind::None;
    // For a flag this may well be end(); value is dereferenced only in the branch for options that
    // take one.
    const auto value = kGoodValues.find(option.name);
    if (valued) {
      // A failed ASSERT leaves the test, so the code below never dereferences end().
      ASSERT_NE(value, kGoodValues.end()) << option.name << ": give the option a good value in kGoodValues";
    }
    std::vector<std::vector<std::string>> spellings;
    const std::string longName(option.name);
    // A zero shortName means the option has no short form, and the empty string then skips those
    // spellings.
    const std::string shortName = option.shortName ? std::string("-") + option.shortName : "";
    if (valued) {
      // For --timeout with the value 0.5 the four spellings are "--timeout 0.5", "--timeout=0.5",
      // "-t 0.5" and "-t0.5".
      spellings.push_back({longName, value->second});
      spellings.push_back({longName + "=" + value->second});
      if (!shortName.empty()) spellings.push_back({shortName, value->second});
      if (!shortName.empty()) spellings.push_back({shortName + value->second});
    } else {
      spellings.push_back({longName});
      if (!shortName.empty()) spellings.push_back({shortName});
    }
    for (const auto& spelling : spellings) {
      SCOPED_TRACE(spelling.front());
      // These pointers refer to the strings in spelling, which has to outlive the calls that read
      // them.
      std::vector<const char*> arguments;
      for (const std::string& word : spelling) arguments.push_back(word.c_str());
      // Two words mean the value stands apart, so passing only the first leaves the option without
      // it. The error gives the long name even when the short one was typed: "-t" alone yields
      // "--timeout needs a value".
      if (spelling.size() == 2) {
        const auto missing = host::tool::parseArguments(std::span(arguments).first(1));
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), longName + " needs a value");
      }
      // The word after the option stands for the program. Finding it whole in commandLine shows
      // that a flag took no word and that a valued option took just its own.
      arguments.push_back("recite.efi");
      const auto request = host::tool::parseArguments(arguments);
      ASSERT_TRUE(request) << request.error();
      EXPECT_EQ(request->commandLine, "recite.efi") << "the option took the word after its value";
    }
  }
}

TEST(UefiHostManual, HelpListsExactlyTheOptionsTheParserAccepts) {
  const std::string help = StandardOutputOf(std::string(UEFI_HOST_BINARY) + " --help");
  // An entry is a line indented by two spaces, with an optional short form before the long name,
  // so "  -t, --timeout" yields "--timeout". Comparing sets fails both for an option missing from
  // the help and for one the table lacks.
  EXPECT_EQ(Matches(help, std::regex(R"(\n  (?:-\w, )?(--[\w-]+))")), TableNames()) << help;
  // Prose and listings alike name no option the parser does not know.
  for (const std::string& mentioned : Matches(help, std::regex(R"((--[a-z][\w-]*))"))) {
    EXPECT_TRUE(TableNames().contains(mentioned)) << mentioned;
  }
  for (const auto& world : host::shellWorlds()) {
    // The newline, the indent of four spaces and the space after the name keep a mention in prose,
    // or a longer name that starts the same, from counting as the entry.
    EXPECT_NE(help.find("\n    " + std::string(world.name) + " "), std::string::npos) << world.name;
  }
}

TEST(UefiHostManual, TheManualPageDescribesExactlyTheOptionsTheParserAccepts) {
  const std::string page = Slurp(UEFI_HOST_MANUAL);
  ASSERT_FALSE(page.empty()) << UEFI_HOST_MANUAL;
  const std::string text = Unroff(page);
  // An entry is a .TP line followed by a line that opens in bold with the option. The pattern
  // expects plain hyphens, so it has to run on the text from Unroff.
  EXPECT_EQ(Matches(text, std::regex(R"(\n\.TP\n\\fB(?:-\w, )?(--[\w-]+))")), TableNames()) << page;
  for (const std::string& mentioned : Matches(text, std::regex(R"((--[a-z][\w-]*))"))) {
    EXPECT_TRUE(TableNames().contains(mentioned)) << mentioned;
  }
  for (const auto& world : host::shellWorlds()) {
    // Closing the bold right after the name makes the whole name match, not just its beginning.
    EXPECT_NE(text.find(".TP\n\\fB" + std::string(world.name) + "\\fR\n"), std::string::npos) << world.name;
  }
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"}) {
    EXPECT_NE(text.find("\n.SH " + std::string(section) + "\n"), std::string::npos) << section;
  }
  for (const char* status : {"0", "1", "2"}) {
    EXPECT_NE(text.find("\n.TP\n\\fB" + std::string(status) + "\\fR\n"), std::string::npos) << status;
  }
}

TEST(UefiHostManual, VersionIsTheProjectsAtTheCommitBuilt) {
  const std::string version = StandardOutputOf(std::string(UEFI_HOST_BINARY) + " --version");
  std::smatch match;
  // regex_match has to cover the whole output, final newline included. Group 1 is the version,
  // group 2 the twelve digits of the commit and group 3 the optional -dirty; the part in
  // parentheses may be absent. The match holds iterators into version, so that string must stay
  // alive and unchanged.
  ASSERT_TRUE(
      std::regex_match(version, match, std::regex(R"(uefi-host ([0-9.]+)(?: \(commit ([0-9a-f]{12})(-dirty)?\))?\n)")))
      << version;
  EXPECT_EQ(match[1], UEFI_HOST_VERSION);
  // The literals join at compile time, so UEFI_HOST_VERSION must be a string literal macro.
  EXPECT_NE(Unroff(Slurp(UEFI_HOST_MANUAL)).find("\"uefi-host " UEFI_HOST_VERSION "\""), std::string::npos);
  // Built from a checkout, the version names the commit the sources are at.
  const std::string head = StandardOutputOf("cd '" PROJECT_SOURCE_DIR
                                            "' && [ \"$(git rev-parse --show-toplevel 2>/dev/null)\" = \"$PWD\" ] && "
                                            "git rev-parse --short=12 HEAD | tr -d '\\n'");
  // The output is empty when git fails or when the source directory is not the top of its work
  // tree, as with a copy unpacked inside another repository. The commit is then not compared.
  if (!head.empty()) {
    // The -dirty mark is outside group 2, so uncommitted changes do not matter here. A version
    // without a commit leaves the group empty and fails.
    EXPECT_EQ(match[2], head);
  }
}

}  // namespace
