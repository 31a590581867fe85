// The scans of UCS-2 text: each finds where it stops wherever that lies among
// the eight units a step takes, and reads nothing past the end it is given,
// or, for text that ends at a NUL, past the page the NUL lies in.
#include "Support/Scan.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

TEST(Scan, FindsTheFirstUnitAtMostTheFloorInAnyLane) {
  struct Case {
    char16_t floor;
    char16_t stop;  // the unit placed at each position in turn
    char16_t plain;
  };
  const Case cases[] = {
      {u'\0', u'\0', u'a'},    {u'\r', u'\n', u'a'}, {u'\r', u'\r', u'\x0E'},  // just above the floor is plain
      {u'^', u' ', u'\x8000'},  // units from 0x8000 up are above any floor, not below
      {u'^', u'^', u'\xFFFF'},
  };
  for (const Case& scan : cases) {
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 21u}) {
      const std::u16string plain(length, scan.plain);
      EXPECT_EQ(host::firstAtMost(plain.data(), plain.data() + length, scan.floor), plain.data() + length)
          << "none in " << length;
      for (std::size_t at = 0; at < length; ++at) {
        std::u16string text = plain;
        text[at] = scan.stop;
        if (at + 3 < length) text[at + 3] = scan.stop;  // a later one is not the first
        EXPECT_EQ(host::firstAtMost(text.data(), text.data() + length, scan.floor), text.data() + at)
            << "at " << at << " of " << length;
      }
    }
  }
}

TEST(Scan, ReadsNothingPastTheEnd) {
  // The text ends exactly where its buffer does, so that a read past it is one the sanitizers see.
  for (std::size_t length = 1; length <= 20; ++length) {
    const auto buffer = std::make_unique<char16_t[]>(length);
    for (std::size_t i = 0; i < length; ++i) buffer[i] = u'x';
    EXPECT_EQ(host::firstAtMost(buffer.get(), buffer.get() + length, u'\0'), buffer.get() + length);
  }
}

TEST(Scan, FindsTheFirstOfEitherUnitInAnyLane) {
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 21u}) {
    const std::u16string plain(length, u'=');
    EXPECT_EQ(host::firstOfEither(plain.data(), plain.data() + length, u'<', u'>'), plain.data() + length);
    for (std::size_t at = 0; at < length; ++at) {
      for (const char16_t stop : {u'<', u'>'}) {
        std::u16string text = plain;
        text[at] = stop;
        if (at + 3 < length) text[at + 3] = u'<';  // a later one is not the first
        EXPECT_EQ(host::firstOfEither(text.data(), text.data() + length, u'<', u'>'), text.data() + at)
            << "at " << at << " of " << length;
      }
    }
  }
}

TEST(Scan, CopiesAnAsciiRunUpToTheFirstUnitOutsideIt) {
  for (const char16_t stop : {u'\0', u'\x80', u'\xE9', u'\xD800', u'\xFFFF'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::u16string text(24, u'a');
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'\x01' + i * 5 % 0x7F);
      text[at] = stop;
      char out[64];
      const host::AsciiRun run = host::copyAsciiRun(text.c_str(), out, out + sizeof out);
      ASSERT_EQ(run.end, text.c_str() + at) << "at " << at;
      for (std::size_t i = 0; i < at; ++i) EXPECT_EQ(out[i], static_cast<char>(text[i])) << i;
    }
  }
  // Room for fewer than eight more bytes ends the run where the room does, in whole steps.
  const std::u16string text(20, u'z');
  char out[12];
  const host::AsciiRun run = host::copyAsciiRun(text.c_str(), out, out + sizeof out);
  EXPECT_EQ(run.end, text.c_str() + 8);
  EXPECT_EQ(std::string(out, 8), "zzzzzzzz");
  EXPECT_EQ(run.aboveCr, run.end);
}

// How far the run's start is plain text for a cursor: up to the first unit at
// most CR among those its steps read, or one from 0x8000 up. Where the text
// lies decides how many steps it takes before a page ends, so each text is
// placed where it lies: from a page's start, at every unit of a step, its
// steps are never cut short and the place is exact; ending at a page's end,
// the steps may stop early, and the place may come sooner but never claims a
// unit that moves the cursor otherwise.
TEST(Scan, TellsHowFarTheTextIsAboveCr) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t aboveCr;
  };
  const Case cases[] = {
      {"a line", u"abcdefghij\r\n", 10},
      {"a line of one step", u"abcdef\r\n", 6},
      {"no control unit: up to the NUL", u"abcdefghijkl", 12},
      {"nothing", u"", 0},
      {"just above CR is plain", u"\x0E\x0E\x0E\r", 3},
      {"a control unit in the last step, not at its end", u"ab\ncd", 2},
      {"a control unit in a whole step before the last", u"abc\ndefghijk\r\n", 3},
      {"CR LF ends a whole step", u"abcdef\r\nghij", 6},
      {"the run ends beyond ASCII, with no control unit in its step", u"ab\u00E9defghij\r\n", 8},
      {"the run ends beyond ASCII, a control unit after it in its step", u"a\u00E9\rb", 2},
      {"units from 0x100 to 0x7FFF are plain", u"\x100\x7FFF\r", 2},
      {"a unit from 0x8000 up ends the plain text, as a NUL would", u"ab\x8000\r", 2},
  };
  const long page = 4096;
  void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* pageStart = static_cast<char16_t*>(mapping);
  auto* pageEnd = reinterpret_cast<char16_t*>(static_cast<char*>(mapping) + page);
  ASSERT_EQ(mprotect(pageEnd, page, PROT_NONE), 0);
  const auto place = [](char16_t* at, const std::u16string& text) {
    std::copy(text.c_str(), text.c_str() + text.size() + 1, at);
    return at;
  };
  for (const Case& scan : cases) {
    SCOPED_TRACE(scan.name);
    char out[64];
    for (std::size_t offset = 0; offset < 8; ++offset) {
      const char16_t* text = place(pageStart + offset, scan.text);
      EXPECT_EQ(host::copyAsciiRun(text, out, out + sizeof out).aboveCr, text + scan.aboveCr) << "offset " << offset;
    }
    for (std::size_t after = 0; after < 16; ++after) {
      const char16_t* text = place(pageEnd - after - scan.text.size() - 1, scan.text);
      const char16_t* aboveCr = host::copyAsciiRun(text, out, out + sizeof out).aboveCr;
      ASSERT_LE(aboveCr, text + scan.aboveCr) << after << " units after its NUL";
      for (const char16_t* unit = text; unit != aboveCr; ++unit) EXPECT_TRUE(*unit > u'\r' && *unit < 0x8000);
    }
  }
  munmap(mapping, 2 * page);
}

TEST(Scan, ReadsNothingPastThePageOfTheNul) {
  // The text's NUL is the last unit of a page whose next page cannot be read.
  const long page = 4096;
  void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* bytes = static_cast<char*>(mapping);
  ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);
  for (std::size_t length = 0; length < 20; ++length) {
    auto* text = reinterpret_cast<char16_t*>(bytes + page) - length - 1;
    for (std::size_t i = 0; i < length; ++i) text[i] = u'q';
    text[length] = u'\0';
    char out[64];
    // It may stop short of the NUL where a step would leave the page; what it took, it copied.
    const host::AsciiRun run = host::copyAsciiRun(text, out, out + sizeof out);
    ASSERT_LE(run.end, text + length) << length;
    for (const char* byte = out; byte != out + (run.end - text); ++byte) EXPECT_EQ(*byte, 'q');
    EXPECT_EQ(run.aboveCr, run.end) << length;
  }
  munmap(mapping, 2 * page);
}

TEST(Scan, GoesOnIntoTheNextPageWhereNoStepCrossesIt) {
  const long page = 4096;
  void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* pageEnd = reinterpret_cast<char16_t*>(static_cast<char*>(mapping) + page);
  constexpr std::size_t kLength = 40;
  for (std::size_t before = 1; before <= 24; ++before) {
    char16_t* text = pageEnd - before;
    std::fill(text, text + kLength, u'q');
    text[kLength] = u'\0';
    char out[64];
    const host::AsciiRun run = host::copyAsciiRun(text, out, out + sizeof out);
    // From a whole step into the page the steps meet its end exactly; else
    // they stop at the last whole step before it.
    const char16_t* expected = before % 8 == 0 ? text + kLength : text + before / 8 * 8;
    EXPECT_EQ(run.end, expected) << before;
  }
  munmap(mapping, 2 * page);
}

}  // namespace
