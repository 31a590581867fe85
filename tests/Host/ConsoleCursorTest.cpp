// Where each console write leaves the cursor: a run of text moves it on by
// its length and wraps at the last column, CR, LF and backspace move it as a
// terminal does, and the bottom line scrolls rather than the cursor leaving it.
#include "Firmware/Console.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using host::fw::ConsoleId;
using host::fw::ConsoleOptions;
using host::fw::Consoles;

// Consoles in the 80x25 mode that neither echo nor keep their writes: only the cursor is looked at.
ConsoleOptions quietConsoles() {
  ConsoleOptions options;
  options.echo = false;
  options.keep = false;
  options.mode = 0;
  return options;
}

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
  const ConsoleOptions quiet = quietConsoles();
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
  const ConsoleOptions quiet = quietConsoles();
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

// Image code can write the Mode it is shown. The screen keeps the size of the
// mode the host set, whatever number is written there, and text moves a
// cursor put anywhere without a step that overflows (the sanitized build
// checks) or divides by a mode's absent columns; where it ends up is then
// only known when the text puts it back on the screen.
TEST(ConsoleCursor, KeepsItsScreenWhateverImageCodeWritesIntoMode) {
  constexpr INT32 kMost = INT32_MAX;
  constexpr INT32 kLeast = INT32_MIN;
  struct End {
    INT32 column, row;
  };
  struct Case {
    const char* name;
    INT32 modeNumber, column, row;  // written into Mode before the write
    std::u16string text;
    std::optional<End> end;
  };
  const Case cases[] = {
      {"a mode the console lacks", 1, 78, 0, u"abc", End{1, 1}},
      {"a mode past the table", 1'000'000, 78, 0, u"abc", End{1, 1}},
      {"a negative mode", -1, 78, 0, u"abc", End{1, 1}},
      {"an offered mode never set", 2, 78, 0, u"abc", End{1, 1}},
      {"the farthest column, then CR", 0, kMost, 0, u"\rab", End{2, 0}},
      {"the farthest row", 0, 0, kMost, u"ab\n", End{2, 24}},
      {"the farthest row and a line", 0, 5, kMost, u"ab\r\n", End{0, 24}},
      {"the farthest column and text", 0, kMost, kMost, u"ab", std::nullopt},
      {"the least column and a backspace", 0, kLeast, 3, u"\b", std::nullopt},
      {"the least row and a line", 0, 0, kLeast, u"ab\r\n", std::nullopt},
      {"a negative column and text", 0, -7, 0, u"ab", std::nullopt},
  };
  const ConsoleOptions quiet = quietConsoles();
  for (const Case& write : cases) {
    SCOPED_TRACE(write.name);
    Consoles consoles(quiet);
    auto& mode = consoles.mode(ConsoleId::ConOut);
    mode.Mode = write.modeNumber;
    mode.CursorColumn = write.column;
    mode.CursorRow = write.row;
    ASSERT_EQ(consoles.write(ConsoleId::ConOut, write.text.c_str()), EFI_SUCCESS);
    if (write.end) {
      EXPECT_EQ(mode.CursorColumn, write.end->column);
      EXPECT_EQ(mode.CursorRow, write.end->row);
    }
    EXPECT_EQ(consoles.screen(ConsoleId::ConOut).columns, 80U);
  }
  // A mode set by the host is the one whose size counts.
  Consoles consoles(quiet);
  consoles.setMode(ConsoleId::ConOut, 2);
  auto& mode = consoles.mode(ConsoleId::ConOut);
  EXPECT_EQ(mode.Mode, 2);
  mode.Mode = 0;
  mode.CursorColumn = 98;
  ASSERT_EQ(consoles.write(ConsoleId::ConOut, u"abc"), EFI_SUCCESS);
  EXPECT_EQ(mode.CursorColumn, 1);
  EXPECT_EQ(mode.CursorRow, 1);
}

}  // namespace
