// The formatter behind Print, on the host: bounds, line ends and conversions.
#include <Library/PrintLib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The working buffer of Print: 320 code units of text and the NUL.
constexpr UINTN kPrintBufferBytes = 321 * sizeof(CHAR16);

// Text is measured up to the NUL in the buffer, while Count is what the formatter returned. The
// tests compare both, so a wrong count shows even when the text is right.
struct Formatted {
  std::u16string Text;
  UINTN Count;
};

// EFIAPI, as Print is: on X64 the arguments then come the way the formatter reads them.
Formatted EFIAPI Format(UINTN BufferBytes, const CHAR16* FormatString, ...) {
  std::vector<CHAR16> Buffer(BufferBytes / sizeof(CHAR16) + 1, u'#');
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Count = UnicodeVSPrint(Buffer.data(), BufferBytes, FormatString, Marker);
  VA_END(Marker);
  return {std::u16string(Buffer.data()), Count};
}

struct LineCase {
  const char* Name;
  UINTN Length;
  std::u16string Expected;
};

// Repeats a to z, so a dropped or shifted code unit changes the text, which a run of one letter
// would hide. Units(320) is also the exact start of Units(1000), as the cut case expects.
std::u16string Units(UINTN Length) {
  std::u16string Text;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Text += (CHAR16)(u'a' + Index % 26);
  }
  return Text;
}

TEST(PrintLib, OneElementPerLineIsBoundedAt320CodeUnits) {
  const LineCase Cases[] = {
      {"empty", 0, u"\r\n"},
      {"short", 2, u"ab\r\n"},
      {"318 fits with CR LF", 318, Units(318) + u"\r\n"},
      {"319 keeps only the CR", 319, Units(319) + u"\r"},
      {"320 loses the line end", 320, Units(320)},
      {"1000 is cut to 320", 1000, Units(320)},
  };
  for (const LineCase& Case : Cases) {
    std::u16string Argument = Units(Case.Length);
    Formatted Result = Format(kPrintBufferBytes, u"%S\n", Argument.c_str());
    EXPECT_EQ(Result.Text, Case.Expected) << Case.Name;
    EXPECT_EQ(Result.Count, Case.Expected.size()) << Case.Name;
  }
}

TEST(PrintLib, ArgumentsAreCopiedNotInterpreted) {
  const std::u16string Arguments[] = {u"%S", u"a\nb", u"100%", u"\r", std::u16string(u"\xD800\xFFFF", 2)};
  for (const std::u16string& Argument : Arguments) {
    EXPECT_EQ(Format(kPrintBufferBytes, u"%S", Argument.c_str()).Text, Argument);
  }
}

TEST(PrintLib, Conversions) {
  struct Case {
    const char* Name;
    Formatted Result;
    std::u16string Expected;
  };
  const Case Cases[] = {
      {"null UCS-2 string", Format(kPrintBufferBytes, u"%S\n", nullptr), u"<null string>\r\n"},
      {"lower-case s", Format(kPrintBufferBytes, u"[%s]", u"x"), u"[x]"},
      {"ASCII string", Format(kPrintBufferBytes, u"%a.", "No such device"), u"No such device."},
      {"null ASCII string", Format(kPrintBufferBytes, u"%a", nullptr), u"<null string>"},
      {"error status", Format(kPrintBufferBytes, u"%r", EFI_NOT_FOUND), u"Not Found"},
      {"success", Format(kPrintBufferBytes, u"%r", EFI_SUCCESS), u"Success"},
      {"warning", Format(kPrintBufferBytes, u"%r", EFI_WARN_STALE_DATA), u"Warning Stale Data"},
      // Every digit of the status, so that the error bit shows on each width.
      {"unassigned error", Format(kPrintBufferBytes, u"%r", ENCODE_ERROR(29)),
       EFI_BY_WIDTH(u"0x8000001D", u"0x800000000000001D")},
      {"unknown warning", Format(kPrintBufferBytes, u"%r", (EFI_STATUS)0x42),
       EFI_BY_WIDTH(u"0x00000042", u"0x0000000000000042")},
      {"percent", Format(kPrintBufferBytes, u"100%%"), u"100%"},
      {"precision", Format(kPrintBufferBytes, u"%.3S|", u"abcdef"), u"abc|"},
      {"precision from an argument", Format(kPrintBufferBytes, u"%.*S|", (UINTN)2, u"abcdef"), u"ab|"},
      {"precision longer than the string", Format(kPrintBufferBytes, u"%.9S|", u"ab"), u"ab|"},
      {"huge precision saturates", Format(kPrintBufferBytes, u"%.99999999999S", u"ab"), u"ab"},
      {"precision one past UINTN saturates", Format(kPrintBufferBytes, u"%.4294967296S", u"ab"), u"ab"},
      {"precision four past UINTN saturates", Format(kPrintBufferBytes, u"%.4294967299S", u"abcdef"), u"abcdef"},
      {"unknown conversion stays", Format(kPrintBufferBytes, u"%d %S", u"x"), u"%d x"},
      {"format ending in a percent", Format(kPrintBufferBytes, u"ab%"), u"ab%"},
      {"format ending in a precision", Format(kPrintBufferBytes, u"ab%.4"), u"ab%.4"},
      {"start-up report",
       Format(kPrintBufferBytes, u"ERROR Initializing Standard IO: %a.\n    %r\n", "No such device", EFI_NOT_FOUND),
       u"ERROR Initializing Standard IO: No such device.\r\n    Not Found\r\n"},
  };
  for (const Case& Case : Cases) {
    EXPECT_EQ(Case.Result.Text, Case.Expected) << Case.Name;
    EXPECT_EQ(Case.Result.Count, Case.Expected.size()) << Case.Name;
  }
}

TEST(PrintLib, SmallBuffersAlwaysEndInNul) {
  struct Case {
    UINTN Bytes;
    std::u16string Expected;
  };
  const Case Cases[] = {{2, u""}, {3, u""}, {4, u"a"}, {7, u"ab"}, {8, u"abc"}};
  for (const Case& Case : Cases) {
    Formatted Result = Format(Case.Bytes, u"%S", u"abcdef");
    EXPECT_EQ(Result.Text, Case.Expected) << Case.Bytes << " bytes";
    EXPECT_EQ(Result.Count, Case.Expected.size()) << Case.Bytes << " bytes";
  }
}

// One byte cannot hold even a NUL, so the buffer must stay as it was and the count be 0. A null
// buffer gives 0 whatever size is claimed.
TEST(PrintLib, NoBufferWritesNothing) {
  CHAR16 Untouched = u'#';
  // Never started with VA_START, which is possible because the format has no conversion that would
  // read an argument.
  VA_LIST Marker{};
  EXPECT_EQ(UnicodeVSPrint(&Untouched, 1, u"abc", Marker), 0u);
  EXPECT_EQ(Untouched, u'#');
  EXPECT_EQ(UnicodeVSPrint(nullptr, 64, u"abc", Marker), 0u);
}

TEST(StatusCodeText, NamesEveryAssignedCodeAndNoOther) {
  struct Case {
    EFI_STATUS Status;
    const char* Expected;
  };
  const Case Cases[] = {
      {EFI_SUCCESS, "Success"},
      {EFI_LOAD_ERROR, "Load Error"},
      {EFI_DEVICE_ERROR, "Device Error"},
      {EFI_OUT_OF_RESOURCES, "Out of Resources"},
      {EFI_NOT_FOUND, "Not Found"},
      {EFI_END_OF_MEDIA, "End of Media"},
      {ENCODE_ERROR(29), nullptr},
      {ENCODE_ERROR(30), nullptr},
      {EFI_END_OF_FILE, "End of File"},
      {EFI_HTTP_ERROR, "HTTP Error"},
      {ENCODE_ERROR(36), nullptr},
      {MAX_BIT, nullptr},
      {(EFI_STATUS)-1, nullptr},
      {EFI_WARN_UNKNOWN_GLYPH, "Warning Unknown Glyph"},
      {EFI_WARN_RESET_REQUIRED, "Warning Reset Required"},
      {ENCODE_WARNING(8), nullptr},
  };
  for (const Case& Case : Cases) {
    const CHAR8* Text = StatusCodeText(Case.Status);
    if (Case.Expected == nullptr) {
      EXPECT_EQ(Text, nullptr) << std::hex << Case.Status;
    } else {
      ASSERT_NE(Text, nullptr) << std::hex << Case.Status;
      EXPECT_STREQ(Text, Case.Expected);
    }
  }
}

}  // namespace
