#include <Library/PrintLib.h>

namespace {
constexpr CHAR8 kNullString[] = "<null string>";
constexpr UINTN kNoPrecision = ~(UINTN)0;

// The text being formatted; End is the slot kept for the terminating NUL.
struct Output {
  CHAR16* Next;
  CHAR16* End;

  BOOLEAN Full() const { return Next == End; }
};

// At most Count units of Units, up to a NUL or a full buffer. One loop per
// width: the copy of a "%S" argument is the hot path of every Print.
template <typename Unit>
VOID PutUnits(Output& Out, CONST Unit* Units, UINTN Count) {
  UINTN Room = (UINTN)(Out.End - Out.Next);
  if (Count > Room) {
    Count = Room;
  }
  UINTN Index = 0;
  for (; Index < Count && Units[Index] != 0; ++Index) {
    Out.Next[Index] = Units[Index];
  }
  Out.Next += Index;
}

VOID PutUnit(Output& Out, CHAR16 Unit) {
  if (!Out.Full()) {
    *Out.Next++ = Unit;
  }
}

// Every string reaches the text through here: CHAR16 when Wide, else CHAR8.
VOID Put(Output& Out, CONST VOID* Units, BOOLEAN Wide, UINTN Count) {
  if (Wide) {
    PutUnits(Out, (CONST CHAR16*)Units, Count);
  } else {
    PutUnits(Out, (CONST UINT8*)Units, Count);
  }
}

VOID PutString(Output& Out, CONST VOID* String, BOOLEAN Wide, UINTN Precision) {
  if (String == NULL) {
    Put(Out, kNullString, FALSE, kNoPrecision);
    return;
  }
  Put(Out, String, Wide, Precision);
}

VOID PutStatus(Output& Out, EFI_STATUS Status) {
  CONST CHAR8* Text = StatusCodeText(Status);
  if (Text != NULL) {
    Put(Out, Text, FALSE, kNoPrecision);
    return;
  }
  // Every digit of the status, so that the error bit shows on each width.
  CHAR8 Hex[] = EFI_BY_WIDTH("0x00000000", "0x0000000000000000");
  static_assert(sizeof(Hex) == 2 + 2 * sizeof(EFI_STATUS) + 1, "a digit for each nibble");
  for (UINTN Index = sizeof(Hex) - 2; Index > 1; --Index, Status >>= 4) {
    UINT8 Digit = Status & 0xF;
    Hex[Index] = (CHAR8)(Digit < 10 ? '0' + Digit : 'A' - 10 + Digit);
  }
  Put(Out, Hex, FALSE, kNoPrecision);
}

BOOLEAN IsDigit(CHAR16 Unit) { return Unit >= u'0' && Unit <= u'9'; }
}  // namespace

extern "C" UINTN EFIAPI UnicodeVSPrint(OUT CHAR16* StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16* FormatString,
                                       IN VA_LIST Marker) {
  if (StartOfBuffer == NULL || BufferSize < sizeof(CHAR16)) {
    return 0;
  }
  Output Out = {StartOfBuffer, StartOfBuffer + BufferSize / sizeof(CHAR16) - 1};
  for (CONST CHAR16* Format = FormatString; Format != NULL && *Format != 0 && !Out.Full(); ++Format) {
    if (*Format == u'\n') {
      PutUnit(Out, u'\r');
      PutUnit(Out, u'\n');
      continue;
    }
    if (*Format != u'%') {
      PutUnit(Out, *Format);
      continue;
    }
    CONST CHAR16* Conversion = Format++;
    UINTN Precision = kNoPrecision;
    if (*Format == u'.') {
      ++Format;
      if (*Format == u'*') {
        Precision = VA_ARG(Marker, UINTN);
        ++Format;
      } else {
        // Digits past what a UINTN holds saturate the count rather than wrap it.
        for (Precision = 0; IsDigit(*Format); ++Format) {
          CONST UINTN Digit = (UINTN)(*Format - u'0');
          Precision = Precision > (kNoPrecision - Digit) / 10 ? kNoPrecision : Precision * 10 + Digit;
        }
      }
    }
    switch (*Format) {
      case u's':
      case u'S': PutString(Out, VA_ARG(Marker, CONST CHAR16*), TRUE, Precision); break;
      case u'a': PutString(Out, VA_ARG(Marker, CONST CHAR8*), FALSE, Precision); break;
      case u'r': PutStatus(Out, VA_ARG(Marker, EFI_STATUS)); break;
      case u'%': Put(Out, Format, TRUE, 1); break;
      default:
        // Not a conversion of ours: copied as it stands, up to the end of the format.
        Put(Out, Conversion, TRUE, (UINTN)(Format - Conversion) + 1);
        if (*Format == 0) {
          --Format;
        }
        break;
    }
  }
  *Out.Next = 0;
  return (UINTN)(Out.Next - StartOfBuffer);
}
