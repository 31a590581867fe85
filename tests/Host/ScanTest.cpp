// The scan for the end of plain text: it finds the first unit at most the
// floor wherever it lies among the eight a step takes, and reads nothing past
// the end it is given.
#include "Support/Scan.h"

#include <gtest/gtest.h>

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
      {u'\0', u'\0', u'a'},
      {u'\r', u'\n', u'a'},
      {u'\r', u'\r', u'\x0E'},       // just above the floor is plain
      {u'^', u' ', u'\x8000'},      // units from 0x8000 up are above any floor, not below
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

}  // namespace
