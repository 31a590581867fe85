// The text of --keys as keys: characters, names in braces, shift keys, and
// the one-line errors for a name that names nothing.
#include "Firmware/Keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::fw::ConsoleKey;
using host::fw::ConsoleKeys;
using host::fw::parseKeys;

// A key carries either a scan code or a character, so this one leaves the character at 0 and Char
// below leaves the scan code at 0.
ConsoleKey Scan(UINT16 code, UINT32 shift = 0) { return {{code, 0}, shift}; }
ConsoleKey Char(CHAR16 unit, UINT32 shift = 0) { return {{0, unit}, shift}; }

// A pause in the typing: no key.
const ConsoleKey kPause{{0, 0}, 0, true};

TEST(Keys, TextBracesAndShiftKeysGiveTheKeysFirmwareReports) {
  struct Row {
    const char16_t* text;
    ConsoleKeys keys;
  };
  // Names and modifiers match in either case, and a line feed comes out as the carriage return
  // that Enter gives. Ctrl with a letter gives the control character, c (0x63) becoming 0x03, and
  // the shift state still says Ctrl is down; Alt leaves the letter as it is. In {{x} the doubled
  // brace is one literal '{', and the '}' after it, closing nothing, stands for itself.
  const Row rows[] = {
      {u"ab\n", {Char(u'a'), Char(u'b'), Char(u'\r')}},
      {u"{Esc}{up}{DOWN}{Right}{Left}",
       {Scan(SCAN_ESC), Scan(SCAN_UP), Scan(SCAN_DOWN), Scan(SCAN_RIGHT), Scan(SCAN_LEFT)}},
      {u"{Home}{End}{Insert}{Delete}{PgUp}{PgDn}",
       {Scan(SCAN_HOME), Scan(SCAN_END), Scan(SCAN_INSERT), Scan(SCAN_DELETE), Scan(SCAN_PAGE_UP),
        Scan(SCAN_PAGE_DOWN)}},
      {u"{F1}{F10}{F11}{F12}", {Scan(SCAN_F1), Scan(SCAN_F10), Scan(SCAN_F11), Scan(SCAN_F12)}},
      {u"{Enter}{Tab}{Backspace}{Space}", {Char(u'\r'), Char(u'\t'), Char(u'\b'), Char(u' ')}},
      {u"{{x}", {Char(u'{'), Char(u'x'), Char(u'}')}},
      {u"{Ctrl+c}{ctrl+C}{Alt+x}{Shift+Tab}{Ctrl+Alt+Delete}",
       {Char(0x03, EFI_LEFT_CONTROL_PRESSED), Char(0x03, EFI_LEFT_CONTROL_PRESSED), Char(u'x', EFI_LEFT_ALT_PRESSED),
        Char(u'\t', EFI_LEFT_SHIFT_PRESSED), Scan(SCAN_DELETE, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED)}},
      {u"a{Wait}{wait}b", {Char(u'a'), kPause, kPause, Char(u'b')}},
      {u"FS0:\\x {F2}",
       {Char(u'F'), Char(u'S'), Char(u'0'), Char(u':'), Char(u'\\'), Char(u'x'), Char(u' '), Scan(SCAN_F2)}},
  };
  for (const Row& row : rows) {
    // The rows are plain ASCII, so narrowing each unit to a char loses nothing.
    SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
    const auto keys = parseKeys(row.text);
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, row.keys);
  }
}

TEST(Keys, ABraceThatNamesNoKeyIsOneLine) {
  struct Row {
    const char16_t* text;
    std::string error;  // how the line starts
  };
  // Characters count from one: in a{Up the brace is the second. A row holds only the start of its
  // line, so the list of names that follows may change.
  const Row rows[] = {
      {u"a{Up", "the '{' at character 2 has no '}'"},
      {u"{Foo}", "'{Foo}' names no key (names: Esc, Up,"},
      {u"{x}", "'{x}' names no key"},
      {u"{}", "'{}' names no key"},
      {u"{Ctrl+}", "'{Ctrl+}' names no key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    const auto keys = parseKeys(row.text);
    ASSERT_FALSE(keys);
    EXPECT_TRUE(keys.error().starts_with(row.error)) << keys.error();
    EXPECT_EQ(keys.error().find('\n'), std::string::npos);
  }
}

}  // namespace
