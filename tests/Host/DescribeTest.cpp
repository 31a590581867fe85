// How values crossing the image boundary are written in traces and messages.
#include "Support/Describe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Digits are written without padding, though zero still gets one. The values on either side of 32
// bits show that nothing is cut off at eight digits.
TEST(Describe, WritesNumbersAsUpperCaseHex) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0x0"},
      {0xF, "0xF"},
      {0x10, "0x10"},
      {0x8000000E, "0x8000000E"},
      {0xFFFFFFFF, "0xFFFFFFFF"},
      {0x100000000, "0x100000000"},
      {0xFEDCBA9876543210, "0xFEDCBA9876543210"},
  };
  for (const Case& number : cases) {
    EXPECT_EQ(host::hex(number.value), number.text);
    EXPECT_EQ(host::hex(number.value).size(), std::char_traits<char>::length(number.text));
  }
}

// Error statuses carry their top bit in the native word, so the expected text depends on the width
// of the build. A value with no known name is written as bare hex, without parentheses.
TEST(Describe, NamesStatusesWithTheirValue) {
  struct Case {
    EFI_STATUS status;
    const char* text;
  };
  const Case cases[] = {
      {EFI_SUCCESS, "Success (0x0)"},
      {EFI_NOT_FOUND, EFI_BY_WIDTH("Not Found (0x8000000E)", "Not Found (0x800000000000000E)")},
      {EFI_DEVICE_ERROR, EFI_BY_WIDTH("Device Error (0x80000007)", "Device Error (0x8000000000000007)")},
      {0x7654321, "0x7654321"},
  };
  for (const Case& status : cases) EXPECT_EQ(host::statusText(status.status), status.text);
}

// As a worker of either width names it, from a supervisor of either.
TEST(Describe, NamesStatusesInTheWidthAsked) {
  struct Case {
    EFI_STATUS status;
    unsigned bits;
    const char* text;
  };
  // The status comes in this build's width and is written in the width asked for: the error bit
  // moves, so code 0x15 reads 0x80000015 in 32 bits and 0x8000000000000015 in 64. Warnings and
  // success have no such bit and read the same in both.
  const Case cases[] = {
      {EFI_ABORTED, 32, "Aborted (0x80000015)"},
      {EFI_ABORTED, 64, "Aborted (0x8000000000000015)"},
      {EFI_WARN_WRITE_FAILURE, 32, "Warning Write Failure (0x3)"},
      {EFI_WARN_WRITE_FAILURE, 64, "Warning Write Failure (0x3)"},
      {EFI_SUCCESS, 64, "Success (0x0)"},
      {0x7654321, 32, "0x7654321"},
  };
  for (const Case& status : cases) {
    SCOPED_TRACE(status.text);
    EXPECT_EQ(host::statusText(status.status, status.bits), status.text);
  }
}

TEST(Describe, ConcatenatesExactlyTheParts) {
  struct Case {
    std::string joined;
    std::string expected;
  };
  const std::string longPart(100, 'x');
  const Case cases[] = {
      {host::concat({}), ""},
      {host::concat({"", ""}), ""},
      {host::concat({"This=", "0x1", ", String=", "u\"a\""}), "This=0x1, String=u\"a\""},
      {host::concat({longPart, "!"}), longPart + "!"},
  };
  for (const Case& join : cases) {
    EXPECT_EQ(join.joined, join.expected);
    // The comparison above covers length and content; this one reads through c_str(), so it also
    // needs the terminator to come right after the last part.
    EXPECT_STREQ(join.joined.c_str(), join.expected.c_str());
  }
}

TEST(Describe, QuotesImageStringsOrSaysWhyNot) {
  CHAR16 text[] = u"a\r\n";
  EXPECT_EQ(host::imageStringText(text), "u\"a\\r\\n\"");
  EXPECT_EQ(host::imageStringText(nullptr), "NULL");
  // This array has no terminator, so the read below is given a limit of 2 to keep it inside the
  // array. Finding no NUL within that limit is what yields the <unterminated> text.
  CHAR16 unterminated[] = {u'a', u'b'};
  EXPECT_EQ(host::imageStringText(unterminated, host::readImageString(unterminated, 2)), "<unterminated>");
  // A string read beforehand must be written just as the one-argument call writes it, with CR and
  // LF escaped.
  EXPECT_EQ(host::imageStringText(text, host::readImageString(text)), "u\"a\\r\\n\"");
}

}  // namespace
