// How the emulated shell cuts a command line into an argument vector.
#include "Shell/CommandLine.h"

#include "Shell/LineMarks.h"
#include "Support/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Words = std::vector<std::u16string>;

// Quotes join the text they touch, so a"b c"d is one word. An empty pair is a word of its own when
// it stands alone, yet adds nothing to abcdefghijklmno. A caret takes the next unit literally
// inside quotes and outside: in "r ^^ ^a ^ b" the third caret keeps the space, which gives the
// word " b" rather than a break. Percent signs and backslashes pass through as plain text.
TEST(CommandLine, SplitsAsTheShellPromptDoes) {
  struct Case {
    std::u16string line;
    Words words;
  };
  const Case cases[] = {
      {u"recite.efi a1 b2 c3", {u"recite.efi", u"a1", u"b2", u"c3"}},
      {u"  recite.efi\t a1  \t", {u"recite.efi", u"a1"}},
      {u"", {}},
      {u" \t ", {}},
      {u"r \"two words\" x", {u"r", u"two words", u"x"}},
      {u"r \"\" x", {u"r", u"", u"x"}},
      {u"r \"\"", {u"r", u""}},
      {u"r a\"b c\"d", {u"r", u"ab cd"}},
      {u"r ^\"quoted^\"", {u"r", u"\"quoted\""}},
      {u"r \"in ^\" quotes\"", {u"r", u"in \" quotes"}},
      {u"r ^^ ^a ^ b", {u"r", u"^", u"a", u" b"}},
      {u"r %S \\path", {u"r", u"%S", u"\\path"}},
      {u"recite.efi abcdefgh ijklmnop", {u"recite.efi", u"abcdefgh", u"ijklmnop"}},
      {u"r plain\"quoted text\"plain^ tail", {u"r", u"plainquoted textplain tail"}},
      {u"r \"a\tb\"\tc", {u"r", u"a\tb", u"c"}},
      // Runs longer than the eight units a step takes, and marks at each place in a step.
      {u"recite.efi abcdefghijklmnopqrstuvwxyz0123 x", {u"recite.efi", u"abcdefghijklmnopqrstuvwxyz0123", u"x"}},
      {u"abcdefg^hijklmno\"pqrst uvw\"xyz", {u"abcdefghijklmnopqrst uvwxyz"}},
      {u"\"quoted words that\tgo past eight units\" and^ on", {u"quoted words that\tgo past eight units", u"and on"}},
      {u"abcdefgh\tijklmnop  \t  qrstuvwx", {u"abcdefgh", u"ijklmnop", u"qrstuvwx"}},
      {u"abcdefghijklmno\"\"", {u"abcdefghijklmno"}},
      {u"\u0120\u0122\u015E\u0109\u2020\uFF22 abcdefghijklmnopq",
       {u"\u0120\u0122\u015E\u0109\u2020\uFF22", u"abcdefghijklmnopq"}},
      {u"abcdefghijklmnop\"q r\"stuvwxyz0123456789 e", {u"abcdefghijklmnopq rstuvwxyz0123456789", u"e"}},
      {u"a b c d e f g h i j k l m n o p q",
       {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p", u"q"}},
      {u"ab  cd\te\t\tf                 g h", {u"ab", u"cd", u"e", u"f", u"g", u"h"}},
      {u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9 \U0001F600\U0001F600\U0001F600\U0001F600x",
       {u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", u"\U0001F600\U0001F600\U0001F600\U0001F600x"}},
  };
  for (const Case& split : cases) {
    auto words = host::shell::splitCommandLine(split.line);
    // This has to be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(*words, split.words);
  }
}

// Two things make a line unsplittable: a quote still open at its end, and a caret with nothing
// after it to take. In "a^" between quotes the caret takes the second quote as text, so the first
// stays open.
TEST(CommandLine, RefusesLinesThatDoNotSplit) {
  for (std::u16string_view line : {u"r \"open", u"r ^", u"\"", u"r \"a^\"", u"r plain text^", u"r a\"plain"}) {
    auto words = host::shell::splitCommandLine(line);
    EXPECT_FALSE(words);
    // EXPECT_FALSE lets the test go on after a failure, so the error is read only when there is
    // one.
    if (!words) {
      EXPECT_FALSE(words.error().empty());
    }
  }
}

// Splitting a few words reads no further, so what follows them may not split at all.
TEST(CommandLine, StopsOnceTheWordsAskedForAreWhole) {
  struct Case {
    std::u16string_view line;
    // An upper bound, not a demand: "r a" with 5 gives its two words and no error.
    std::size_t mostWords;
    Words words;
  };
  // In the first two rows the fault, an open quote or a last caret, lies beyond the words asked
  // for and so goes unseen. The last row shows that an empty quoted word counts towards the limit:
  // "r", then "", and x is left alone.
  const Case cases[] = {
      {u"  \"recite.efi\" \"open", 1, {u"recite.efi"}},
      {u"r a\"b c\"d e ^", 2, {u"r", u"ab cd"}},
      {u"r a", 5, {u"r", u"a"}},
      {u"r \"\" x", 2, {u"r", u""}},
  };
  for (const Case& split : cases) {
    const auto words = host::shell::splitLine(split.line, split.mostWords);
    ASSERT_TRUE(words) << words.error();
    Words got;
    // splitLine hands out its words by index, so they are gathered into strings of their own to
    // compare with the table.
    for (std::size_t i = 0; i < words->size(); ++i) got.emplace_back(words->word(i));
    EXPECT_EQ(got, split.words);
  }
  // The limit excuses only what follows the words asked for. Here the quote opens in the first
  // word and never closes, so even a limit of 1 fails.
  EXPECT_FALSE(host::shell::splitLine(u"\"r open", 1)) << "the first word itself does not split";
}

// The bench's line: many words, each cut at a different place in a step of eight.
TEST(CommandLine, SplitsALongLineIntoAllItsWords) {
  Words expected;
  std::u16string line;
  for (std::size_t i = 0; i < 10000; ++i) {
    // Lengths cycle through 1 to 19 and letters through a to z, so word 20 is "uu". As the two
    // cycles differ in length, a lost, doubled or shifted word shows up in the comparison.
    expected.emplace_back(1 + i % 19, static_cast<char16_t>(u'a' + i % 26));
    // Every seventh word is followed by two spaces, which must not yield an empty word between
    // them. The line also ends in a space, which must not yield one at the end.
    line += expected.back() + (i % 7 == 0 ? u"  " : u" ");
  }
  const auto words = host::shell::splitCommandLine(line);
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(*words, expected);
}

// The front that the first word splits from: the supervisor cuts a line in
// UTF-8 there, the worker the same line in UTF-16.
TEST(CommandLine, TheFirstWordEndsAtTheSamePlaceInEitherEncoding) {
  struct Case {
    std::u16string line;
    std::u16string front;
  };
  // The front keeps the blanks before the word as well as its quotes and carets: " \t recite.efi"
  // is cut after 13 units, 3 of them blanks. When the first word never closes, or there is no
  // word, the front is the whole line.
  const Case cases[] = {
      {u"recite.efi a b", u"recite.efi"},
      {u" \t recite.efi", u" \t recite.efi"},
      {u"\"my recite.efi\" a", u"\"my recite.efi\""},
      {u"re^ cite.efi a", u"re^ cite.efi"},
      {u"r\u00E9cite.efi \u00E9", u"r\u00E9cite.efi"},
      {u"\U0001F600^\U0001F600\"a b\"c d", u"\U0001F600^\U0001F600\"a b\"c"},
      {u"\"open to the end", u"\"open to the end"},
      {u"ends^", u"ends^"},
      {u"", u""},
      {u"   ", u"   "},
  };
  for (const Case& cut : cases) {
    SCOPED_TRACE(host::toUtf8(cut.line));
    EXPECT_EQ(host::shell::wordsEnd(std::u16string_view(cut.line), 1), cut.front.size());
    const std::string utf8 = host::toUtf8(cut.line);
    // The end is counted in units of the encoding given, so the two numbers may differ for one
    // place: the front with U+00E9 is 10 units in UTF-16 but 11 bytes in UTF-8.
    EXPECT_EQ(host::shell::wordsEnd(std::string_view(utf8), 1), host::toUtf8(cut.front).size());
    const auto whole = host::shell::splitLine(cut.line, 1);
    const auto front = host::shell::splitLine(cut.front, 1);
    // Cutting at the front must not change the outcome, and failing on both sides counts as
    // agreement, as for "ends^". The ASSERT also makes it valid to dereference front once whole is
    // known to hold a value.
    ASSERT_EQ(whole.has_value(), front.has_value());
    if (whole) {
      EXPECT_EQ(whole->text, front->text);
    }
  }
}

TEST(CommandLine, MarksTellWhatTheShellActsOnBeforeSplitting) {
  using host::shell::LineMarks;
  struct Case {
    std::u16string line;
    LineMarks marks;
  };
  const std::u16string plain(21, u'a');  // a step of sixteen and a tail
  // Marks are listed as NUL, percent, pipe, redirect, and both < and > set the last. Units are
  // compared whole: U+013C shares its low byte with < but sets nothing, and the percent in that
  // row comes from U+0025 alone. Putting the plain run before or after a mark moves it between the
  // tail and a full step: the pipe is at index 21, the > at index 8.
  const Case cases[] = {
      {u"", {}},
      {plain, {}},
      // Units whose low byte is one looked for, or NUL.
      {u"\u013C\u8000\u0100\u257C\uFF25\u3E3E\u0025\u7C00\u0A00\U0001F600" + plain, {false, true, false, false}},
      {plain + u"\u013C\u8000\u0100\u257C\uFF25\u3E3E" + std::u16string(1, u'\0'), {true, false, false, false}},
      {u"recite.efi ^\"quoted\" text", {}},
      {u"a%b", {false, true, false, false}},
      {plain + u"|", {false, false, true, false}},
      {u"abcdefgh>" + plain, {false, false, false, true}},
      {u"abcdefg<" + plain, {false, false, false, true}},
      {plain + std::u16string(1, u'\0') + u"%x% | y", {true, true, true, false}},
      {u"echo %path% > out.txt | recite.efi", {false, true, true, true}},
  };
  for (const Case& line : cases) {
    SCOPED_TRACE(host::toUtf8(line.line));
    const LineMarks marks = host::shell::marksOf(line.line);
    EXPECT_EQ(marks.nul, line.marks.nul);
    EXPECT_EQ(marks.percent, line.marks.percent);
    EXPECT_EQ(marks.pipe, line.marks.pipe);
    EXPECT_EQ(marks.redirect, line.marks.redirect);
  }
}

}  // namespace
