// Where each console write leaves the cursor: a run of text moves it on by
// its length and wraps at the last column, CR, LF and backspace move it as a
// terminal does, and the bottom line scrolls rather than the cursor leaving it.
#include "Firmware/Console.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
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
      {"a line that wraps at the last column", 75, 0, u"abcde\r\n", 0, 2},
      {"a line on the bottom line", 10, 24, u"abc\r\n", 0, 24},
      {"CR LF alone", 7, 3, u"\r\n", 0, 4},
      {"text after the line end", 0, 0, u"ab\r\ncd", 2, 1},
      {"a LF among the first eight units", 0, 0, u"ab\ncdefghijklmn\r\n", 0, 2},
      {"a line with text beyond ASCII", 5, 0, u"caf\u00E9 au lait\r\n", 0, 1},
      {"a line longer than a chunk", 0, 0, std::u16string(1500, u'x') + u"\r\n", 0, 19},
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

// The console reads text eight units a step within a page: a line that
// crosses into the next page moves the cursor as one that does not.
TEST(ConsoleCursor, FollowsALineAcrossAPageEnd) {
  const long page = 4096;
  void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* pageEnd = reinterpret_cast<char16_t*>(static_cast<char*>(mapping) + page);
  ConsoleOptions quiet;
  quiet.echo = false;
  quiet.keep = false;
  struct Line {
    std::u16string text;
    INT32 endRow;  // from the column 75 of the first row, where each wraps
  };
  for (const Line& line : {Line{u"abcdefghij\r\n", 2}, Line{u"ab\ncdefghijklmn\r\n", 3}}) {
    for (std::size_t before = 0; before <= line.text.size(); ++before) {
      SCOPED_TRACE(before);
      char16_t* text = pageEnd - before;
      std::copy(line.text.begin(), line.text.end(), text);
      text[line.text.size()] = u'\0';
      Consoles consoles(quiet);
      auto& mode = consoles.mode(ConsoleId::ConOut);
      mode.CursorColumn = 75;
      ASSERT_EQ(consoles.write(ConsoleId::ConOut, text), EFI_SUCCESS);
      EXPECT_EQ(mode.CursorColumn, 0);
      EXPECT_EQ(mode.CursorRow, line.endRow);
    }
  }
  munmap(mapping, 2 * page);
}

}  // namespace
