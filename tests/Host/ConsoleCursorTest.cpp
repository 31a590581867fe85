// Where each console write leaves the cursor: a run of text moves it on by
// its length and wraps at the last column, CR, LF and backspace move it as a
// terminal does, and the bottom line scrolls rather than the cursor leaving it.
#include "Firmware/Console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::fw::ConsoleId;
using host::fw::ConsoleOptions;
using host::fw::Consoles;

TEST(ConsoleCursor, FollowsEveryWrite) {
  struct Case {
    const char* name;
    INT32 column, row;  // where it starts, in the 80x25 mode
    std::u16string text;
    INT32 endColumn, endRow;
  };
  const Case cases[] = {
      {"a short line", 0, 0, u"abcdefghij\r\n", 0, 1},
      {"text alone", 3, 2, u"abcd", 7, 2},
      {"the last column wraps", 75, 0, u"abcde", 0, 1},
      {"a run longer than two rows", 10, 3, std::u16string(170, u'x'), 20, 5},
      {"CR, then text", 40, 1, u"\rab", 2, 1},
      {"backspace stops at the first column", 1, 4, u"\b\b\bz", 1, 4},
      {"LF keeps the column", 7, 0, u"\n\n", 7, 2},
      {"the bottom line scrolls", 78, 24, u"abc\n\n", 1, 24},
      {"a run that fills the screen stays on its last line", 0, 0, std::u16string(80 * 30 + 3, u'y'), 3, 24},
  };
  ConsoleOptions quiet;
  quiet.echo = false;
  quiet.keep = false;
  for (const Case& write : cases) {
    SCOPED_TRACE(write.name);
    Consoles consoles(quiet);
    auto& mode = consoles.mode(ConsoleId::ConOut);
    mode.CursorColumn = write.column;
    mode.CursorRow = write.row;
    ASSERT_EQ(consoles.write(ConsoleId::ConOut, write.text.c_str()), EFI_SUCCESS);
    EXPECT_EQ(mode.CursorColumn, write.endColumn);
    EXPECT_EQ(mode.CursorRow, write.endRow);
  }
}

}  // namespace
