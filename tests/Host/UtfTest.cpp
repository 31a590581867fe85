// Conversions between the UCS-2 text of image code and the UTF-8 text of the
// host, and UTF-8 made safe to quote on a terminal line.
#include "Support/TerminalText.h"
#include "Support/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf, ConvertsBothWaysAroundAsciiRuns) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const std::string longAscii(1000, 'q');
  const Case cases[] = {
      {u"", ""},
      {u"FS0:\\recite.efi\r\n", "FS0:\\recite.efi\r\n"},
      {u"\u00E9", "\xC3\xA9"},
      {u"ab\u00E9cd",
       "ab\xC3\xA9"
       "cd"},
      {u"\u20ACx\u20AC",
       "\xE2\x82\xAC"
       "x\xE2\x82\xAC"},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {u"\x7F\u0080", "\x7F\xC2\x80"},
      {std::u16string(longAscii.begin(), longAscii.end()) + u"\u00E9" + u"z", longAscii + "\xC3\xA9"
                                                                                          "z"},
      // ASCII is taken sixteen bytes a step: what is not ASCII at each place in one, and after.
      {u"0123456789abcde\u00E9", "0123456789abcde\xC3\xA9"},
      {u"0123456789abcdef\u20AC0123456789abcdef",
       "0123456789abcdef\xE2\x82\xAC"
       "0123456789abcdef"},
      {u"\U0001F6000123456789abcdef0123456789",
       "\xF0\x9F\x98\x80"
       "0123456789abcdef0123456789"},
      {u"0123456\u00E9789abcdef\u00E9",
       "0123456\xC3\xA9"
       "789abcdef\xC3\xA9"},
  };
  for (const Case& text : cases) {
    EXPECT_EQ(host::toUtf8(text.utf16), text.utf8);
    const auto back = host::fromUtf8(text.utf8);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, text.utf16);
  }
}

TEST(Utf, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {std::u16string(u"a") + char16_t(0xD800) + u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string(u"a") + char16_t(0xDC00), "a\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDBFF)), "\xEF\xBF\xBD"},
  };
  for (const Case& text : cases) EXPECT_EQ(host::toUtf8(text.utf16), text.utf8);
}

// The console encodes into a fixed chunk: a code point is never cut between
// two chunks, and a NUL-terminated text stops at its NUL.
TEST(Utf, EncodesInChunksWithoutCuttingACodePoint) {
  const std::u16string texts[] = {
      u"plain ASCII text, longer than any chunk here",
      u"\u00E9\u20AC\U0001F600x\U0001F600\u00E9",
      std::u16string(u"a") + char16_t(0xD83D) + u"b" + char16_t(0xDE00),
      std::u16string(u"abc") + char16_t(0xD83D),
  };
  for (const std::u16string& text : texts) {
    for (const std::size_t size : {4, 5, 6, 7, 64}) {
      SCOPED_TRACE(size);
      std::string joined;
      std::u16string_view rest = text;
      while (!rest.empty()) {
        std::string chunk(size, '\xFF');
        const std::size_t before = rest.size();
        const std::size_t bytes = host::encodeUtf8(rest, chunk);
        ASSERT_LT(rest.size(), before) << "no progress";
        ASSERT_LE(bytes, size);
        joined.append(chunk, 0, bytes);
        EXPECT_TRUE(host::fromUtf8(joined)) << "a chunk ended inside a code point";
      }
      EXPECT_EQ(joined, host::toUtf8(text));

      const std::u16string terminated = text + u'\0' + u"after";
      const char16_t* at = terminated.data();
      std::string untilNul;
      for (;;) {
        std::string chunk(size, '\xFF');
        const std::size_t bytes = host::encodeUtf8UntilNul(at, chunk).bytes;
        untilNul.append(chunk, 0, bytes);
        if (*at == u'\0') break;
        ASSERT_GT(bytes, 0U) << "no progress";
      }
      EXPECT_EQ(at, terminated.data() + text.size());
      EXPECT_EQ(untilNul, host::toUtf8(text));
    }
  }
}

TEST(Utf, RefusesMalformedUtf8AndSaysWhere) {
  struct Case {
    std::string utf8;
    std::string error;
  };
  const Case cases[] = {
      {"ab\x80", "malformed UTF-8 at byte 2"},
      {"abc\xC3", "malformed UTF-8 at byte 3"},
      {"\xC3(", "malformed UTF-8 at byte 0"},
      {"a\xC0\x80", "malformed UTF-8 at byte 1"},
      {"ok \xED\xA0\x80", "malformed UTF-8 at byte 3"},
      {"\xF4\x90\x80\x80", "malformed UTF-8 at byte 0"},
      {"0123456789abcdef0123456789\xFF", "malformed UTF-8 at byte 26"},
      {"0123456789abcdef\xC3\xA9"
       "0123456789abcdef\xE2\x82",
       "malformed UTF-8 at byte 34"},
  };
  for (const Case& text : cases) {
    const auto converted = host::fromUtf8(text.utf8);
    ASSERT_FALSE(converted) << text.utf8;
    EXPECT_EQ(converted.error(), text.error);
  }
}

// What a message quotes from a worker's page or notes can neither break its
// line nor steer the terminal; readable text, beyond ASCII too, stays.
TEST(TerminalText, EscapesControlsAndWhatIsNotUtf8) {
  struct Case {
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"hostile.efi", "hostile.efi"},
      {"r\xC3\xA9"
       "cite \xE2\x82\xAC \xF0\x9F\x98\x80",
       "r\xC3\xA9"
       "cite \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\nuefi-host: forged\r\t", "a\\nuefi-host: forged\\r\\t"},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"back\\slash", "back\\\\slash"},
      {"\xC2\x9B"
       "31m \xC2\xA0",
       "\\xC2\\x9B31m \xC2\xA0"},                               // C1's CSI; no-break space stays
      {"\xC3", "\\xC3"},                                        // cut short
      {"\xC0\xAF \xE0\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF"},  // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                      // a surrogate
      {"\xF4\x90\x80\x80 \xFF", "\\xF4\\x90\\x80\\x80 \\xFF"},  // past U+10FFFF, and no lead byte
  };
  for (const Case& c : cases) EXPECT_EQ(host::printable(c.text), c.printed) << c.printed;
}

}  // namespace
