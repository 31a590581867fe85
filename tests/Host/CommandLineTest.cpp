// How the emulated shell cuts a command line into an argument vector.
#include "Shell/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::u16string>;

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
  };
  for (const Case &split : cases) {
    auto words = host::shell::splitCommandLine(split.line);
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(*words, split.words);
  }
}

TEST(CommandLine, RefusesLinesThatDoNotSplit) {
  for (std::u16string_view line : {u"r \"open", u"r ^", u"\"", u"r \"a^\"", u"r plain text^", u"r a\"plain"}) {
    auto words = host::shell::splitCommandLine(line);
    EXPECT_FALSE(words);
    if (!words) {
      EXPECT_FALSE(words.error().empty());
    }
  }
}

// Splitting a few words reads no further, so what follows them may not split at all.
TEST(CommandLine, StopsOnceTheWordsAskedForAreWhole) {
  struct Case {
    std::u16string_view line;
    std::size_t mostWords;
    Words words;
  };
  const Case cases[] = {
      {u"  \"recite.efi\" \"open", 1, {u"recite.efi"}},
      {u"r a\"b c\"d e ^", 2, {u"r", u"ab cd"}},
      {u"r a", 5, {u"r", u"a"}},
      {u"r \"\" x", 2, {u"r", u""}},
  };
  for (const Case &split : cases) {
    const auto words = host::shell::splitLine(split.line, split.mostWords);
    ASSERT_TRUE(words) << words.error();
    Words got;
    for (std::size_t i = 0; i < words->size(); ++i) got.emplace_back(words->word(i));
    EXPECT_EQ(got, split.words);
  }
  EXPECT_FALSE(host::shell::splitLine(u"\"r open", 1)) << "the first word itself does not split";
}

}  // namespace
