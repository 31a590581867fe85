// uefi-host's options as GNU programs take them: the spellings, the values
// and their ranges, and the one line each mistake gets.
#include "Tool/Arguments.h"

#include <Uefi.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

using host::tool::Request;

// The words start with the first argument, with no program name before them. The result holds
// either the request or the text of the error.
std::expected<Request, std::string> Parse(std::vector<const char*> words) { return host::tool::parseArguments(words); }

// One command line that must parse. The name labels failures, and check runs only on a request
// that parsed.
struct Accepted {
  const char* name;
  std::vector<const char*> words;
  std::function<void(const Request&)> check;
};

// Rows that would otherwise name no program end in a word for one, except -V, which parses without
// it. The row with "--keys k" matters because --keys is also the beginning of --keys-file: a
// complete name wins over the longer names it begins.
TEST(UefiHostOptions, SpellingsAndValuesPeopleType) {
  // Suffixes count in powers of 1024 and may follow decimal or hex: 3KiB is 3 * 1024 = 3072, and
  // 0x10K is 16 * 1024 = 16384.
  const Accepted cases[] = {
      {"--name=value",
       {"--timeout=5", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.timeout, std::chrono::seconds(5)); }},
      {"a value that holds =",
       {"--keys=a=b", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.keys, host::fw::keysOfText(u"a=b")); }},
      {"an empty value after =",
       {"--keys=", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.keys, host::fw::keysOfText(u"")); }},
      {"a prefix of one name",
       {"--vol", "/tmp", "--time=2", "x"},
       [](const Request& r) {
         // A shortened name works with its value as the next word, as --vol does, or after =, as
         // --time=2 does.
         EXPECT_EQ(r.platform.volume, "/tmp");
         EXPECT_EQ(r.platform.timeout, std::chrono::seconds(2));
       }},
      {"a prefix that is a whole name",
       {"--keys", "k", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.keys, host::fw::keysOfText(u"k")); }},
      {"short flags together, a value last",
       {"-xwt0.5", "x"},
       [](const Request& r) {
         // The letters are read one by one: x and w are flags, then t takes the rest of the word,
         // "0.5", as its value, which makes 500 ms.
         EXPECT_TRUE(r.platform.printTrace);
         EXPECT_FALSE(r.platform.readOnlyVolume);
         EXPECT_EQ(r.platform.timeout, std::chrono::milliseconds(500));
       }},
      {"a short form and its value apart",
       {"-C", "/tmp", "-s", "1.x", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.volume, "/tmp"); }},
      {"-V", {"-V"}, [](const Request& r) { EXPECT_TRUE(r.version); }},
      {"a value that looks like an option",
       {"--keys", "-x", "x"},
       [](const Request& r) {
         // The word after --keys is its value whatever it looks like. The trace staying off shows
         // that -x was not also read as a flag.
         EXPECT_EQ(r.platform.keys, host::fw::keysOfText(u"-x"));
         EXPECT_FALSE(r.platform.printTrace);
       }},
      {"-- ends the options", {"--", "-x"}, [](const Request& r) { EXPECT_EQ(r.commandLine, "-x"); }},
      {"the longest timeout",
       {"--timeout", "1000000000", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.timeout, std::chrono::seconds(1000000000)); }},
      {"a timeout of 100000000 s",
       {"--timeout", "100000000", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.timeout, std::chrono::seconds(100000000)); }},
      {"a timeout rounded up to a millisecond",
       {"--timeout", "0.0001", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.timeout, std::chrono::milliseconds(1)); }},
      {"a screen mode",
       {"--gop", "1366x768", "--screenshot=s.png", "x"},
       [](const Request& r) {
         // The outer parentheses are needed: the preprocessor does not treat braces as grouping,
         // so the comma between the two numbers would split the macro's arguments.
         EXPECT_EQ(r.platform.screen.start, (host::fw::GraphicsMode{1366, 768}));
         EXPECT_EQ(r.screenshot, "s.png");
       }},
      {"the largest screen mode",
       {"--gop=4096x4096", "x"},
       [](const Request& r) {
         EXPECT_EQ(r.platform.screen.start, (host::fw::GraphicsMode{4096, 4096}));
       }},
      {"size suffixes",
       {"--pool-limit", "1M", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.poolLimit, std::size_t{1} << 20); }},
      {"KiB", {"--pool-limit=3KiB", "x"}, [](const Request& r) { EXPECT_EQ(r.platform.poolLimit, 3072u); }},
      {"g", {"--pool-limit=1g", "x"}, [](const Request& r) { EXPECT_EQ(r.platform.poolLimit, std::size_t{1} << 30); }},
      {"hex with a suffix",
       {"--pool-limit=0x10K", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.poolLimit, 16u << 10); }},
      // A 32-bit worker's pool can never hold so much: no limit but its address space.
      {"a pool limit of 4 GiB",
       {"--pool-limit", "4294967296", "x"},
       [](const Request& r) {
         // The minimum is taken in 64 bits before the cast. Where size_t has 32 bits the expected
         // limit is 4294967295, while casting 4294967296 directly would wrap to 0.
         EXPECT_EQ(r.platform.poolLimit, static_cast<std::size_t>(std::min<std::uint64_t>(
                                             4294967296u, std::numeric_limits<std::size_t>::max())));
       }},
      {"an error as IA32 prints it",
       {"--fail-output", "1:0x80000007", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.failOutputStatus, EFI_DEVICE_ERROR); }},
      {"an error as X64 prints it",
       {"--fail-output", "1:0x8000000000000007", "x"},
       [](const Request& r) { EXPECT_EQ(r.platform.failOutputStatus, EFI_DEVICE_ERROR); }},
      {"a warning",
       {"--fail-output", "2:1", "x"},
       [](const Request& r) {
         // The number before the colon is the call and the one after it the status. A status of 1
         // has no high bit set, so it is a warning. In the two rows before this one the top bit of
         // a 32-bit or a 64-bit value marks error 7, and both must come out as the
         // EFI_DEVICE_ERROR of this build, whatever its own width.
         EXPECT_EQ(r.platform.failOutputCall, 2u);
         EXPECT_EQ(r.platform.failOutputStatus, EFI_WARN_UNKNOWN_GLYPH);
       }},
  };
  for (const Accepted& run : cases) {
    SCOPED_TRACE(run.name);
    const auto request = Parse(run.words);
    // Dereferencing an expected that holds an error is undefined, so this has to be an ASSERT
    // before check runs. It also ends the test, and the rows after a refused one are not tried.
    ASSERT_TRUE(request) << request.error();
    run.check(*request);
  }
}

TEST(UefiHostOptions, EachMistakeIsOneLineThatSaysWhatWasMeant) {
  // Most rows name no program, so the mistake in the option has to be what gets reported, not the
  // absent program.
  struct Refused {
    std::vector<const char*> words;
    // The whole text is compared, so any change to the parser's wording has to be made here too.
    // Options appear by their long names even when the short form was typed, as "-t" and "-w"
    // show.
    std::string error;
  };
  // Several values sit just past a limit. 17179869184G is 2^34 * 2^30 = 2^64, one more than the
  // largest byte count, and 4294967296 is one more than the largest call number. The status
  // 0x100000000 falls in the gap between the IA32 and X64 error ranges, and 0x8000000080000000 is
  // one past the end of the X64 range. For a bad status the message quotes only the part after the
  // colon.
  const Refused cases[] = {
      {{"--timout", "5"}, "unknown option '--timout'; did you mean '--timeout'?"},
      {{"--tarce"}, "unknown option '--tarce'; did you mean '--trace'?"},
      {{"--volumes", "d"}, "unknown option '--volumes'; did you mean '--volume'?"},
      {{"--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
      {{"--no-c"}, "option '--no-c' is ambiguous; it begins --no-console --no-conin"},
      {{"--keys"}, "--keys needs a value"},
      {{"-t"}, "--timeout needs a value"},
      {{"--trace=yes"}, "--trace takes no value"},
      {{"-q"}, "unknown option '-q' (see --help)"},
      {{"-volume", "d"}, "unknown option '-v' in '-volume'; did you mean '--volume'?"},
      {{"--timeout", "0"}, "--timeout needs a number of seconds above 0 and up to 1000000000, not '0'"},
      {{"--timeout", "1e10"}, "--timeout needs a number of seconds above 0 and up to 1000000000, not '1e10'"},
      {{"--timeout", "5s"}, "--timeout needs a number of seconds above 0 and up to 1000000000, not '5s'"},
      {{"--pool-limit", "1T"},
       "--pool-limit needs a byte count from 0 to 2^64-1 (K, M or G after for KiB, MiB or GiB), not '1T'"},
      {{"--pool-limit", "12abc"},
       "--pool-limit needs a byte count from 0 to 2^64-1 (K, M or G after for KiB, MiB or GiB), not '12abc'"},
      {{"--pool-limit", "17179869184G"},
       "--pool-limit needs a byte count from 0 to 2^64-1 (K, M or G after for KiB, MiB or GiB), not '17179869184G'"},
      {{"--pool-limit", "18446744073709551616"},
       "--pool-limit needs a byte count from 0 to 2^64-1 (K, M or G after for KiB, MiB or GiB), not "
       "'18446744073709551616'"},
      {{"--fail-output", "0"}, "--fail-output needs a call number from 1 to 4294967295, not '0'"},
      {{"--fail-output", "4294967296"}, "--fail-output needs a call number from 1 to 4294967295, not '4294967296'"},
      {{"--fail-output", "1:0x100000000"},
       "--fail-output needs a STATUS other than 0: a warning from 0x1 to 0x7FFFFFFF, or an error from 0x80000000 to "
       "0xFFFFFFFF (as IA32 prints it) or from 0x8000000000000000 to 0x800000007FFFFFFF (as X64 does), not "
       "'0x100000000'"},
      {{"--fail-output", "1:0x8000000080000000"},
       "--fail-output needs a STATUS other than 0: a warning from 0x1 to 0x7FFFFFFF, or an error from 0x80000000 to "
       "0xFFFFFFFF (as IA32 prints it) or from 0x8000000000000000 to 0x800000007FFFFFFF (as X64 does), not "
       "'0x8000000080000000'"},
      {{"--read-only", "-w"}, "--read-only and --writable contradict each other"},
  };
  for (const Refused& run : cases) {
    // front() needs a first word, so a row must not have an empty list.
    SCOPED_TRACE(run.words.front());
    const auto request = Parse(run.words);
    // error() may be read only when there is no value, so a command line that parses has to stop
    // the test here.
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), run.error);
  }
}

// FS0: is changed only where the user asked for it: a folder they named, or --writable.
TEST(UefiHostOptions, TheVolumeIsWritableOnlyWhenNamedOrAskedFor) {
  struct Case {
    std::vector<const char*> words;
    bool readOnly;
  };
  // A program alone leaves the volume read-only. Either --writable or a named folder lifts that,
  // and an explicit --read-only still wins over the named folder.
  const Case cases[] = {
      {{"x"}, true},
      {{"--writable", "x"}, false},
      {{"--volume", "/tmp", "x"}, false},
      {{"--volume", "/tmp", "--read-only", "x"}, true},
      {{"--read-only", "x"}, true},
  };
  for (const Case& run : cases) {
    // The two rows that begin with --volume share this label; the expected value in the failure
    // tells them apart, false for the folder alone and true with --read-only.
    SCOPED_TRACE(run.words.front());
    const auto request = Parse(run.words);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->platform.readOnlyVolume, run.readOnly);
  }
}

}  // namespace
