#include <Library/PrintLib.h>

namespace {
constexpr CHAR8 kNullString[] = "<null string>";
constexpr UINTN kNoPrecision = ~(UINTN)0;

// The text being formatted; End is the slot kept for the terminating NUL.
struct Output {
  CHAR16 *Next;
  CHAR16 *End;

  BOOLEAN Full() const { return Next == End; }
  VOID Put(CHAR16 Unit) {
    if (Next != End) {
      *Next++ = Unit;
    }
  }
};

CHAR16 Widen(CHAR8 Unit) { return (CHAR16)(UINT8)Unit; }
CHAR16 Widen(CHAR16 Unit) { return Unit; }

template <typename Unit>
VOID PutString(Output &Out, CONST Unit *String, UINTN Precision) {
  if (String == NULL) {
    PutString(Out, kNullString, kNoPrecision);
    return;
  }
  for (; Precision > 0 && *String != 0 && !Out.Full(); --Precision, ++String) {
    Out.Put(Widen(*String));
  }
}

VOID PutStatus(Output &Out, EFI_STATUS Status) {
  CONST CHAR8 *Text = StatusCodeText(Status);
  if (Text != NULL) {
    PutString(Out, Text, kNoPrecision);
    return;
  }
  Out.Put(u'0');
  Out.Put(u'x');
  for (INTN Shift = 28; Shift >= 0; Shift -= 4) {
    Out.Put((CHAR16)"0123456789ABCDEF"[(Status >> Shift) & 0xF]);
  }
}

BOOLEAN IsDigit(CHAR16 Unit) { return Unit >= u'0' && Unit <= u'9'; }
}  // namespace

extern "C" UINTN EFIAPI UnicodeVSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize,
                                       IN CONST CHAR16 *FormatString, IN VA_LIST Marker) {
  if (StartOfBuffer == NULL || BufferSize < sizeof(CHAR16)) {
    return 0;
  }
  Output Out = {StartOfBuffer, StartOfBuffer + BufferSize / sizeof(CHAR16) - 1};
  for (CONST CHAR16 *Format = FormatString; Format != NULL && *Format != 0 && !Out.Full(); ++Format) {
    if (*Format == u'\n') {
      Out.Put(u'\r');
      Out.Put(u'\n');
      continue;
    }
    if (*Format != u'%') {
      Out.Put(*Format);
      continue;
    }
    CONST CHAR16 *Conversion = Format++;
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
      case u'S':
        PutString(Out, VA_ARG(Marker, CONST CHAR16 *), Precision);
        break;
      case u'a':
        PutString(Out, VA_ARG(Marker, CONST CHAR8 *), Precision);
        break;
      case u'r':
        PutStatus(Out, VA_ARG(Marker, EFI_STATUS));
        break;
      case u'%':
        Out.Put(u'%');
        break;
      default:
        // Not a conversion of ours: copied as it stands, up to the end of the format.
        for (; Conversion <= Format && *Conversion != 0; ++Conversion) {
          Out.Put(*Conversion);
        }
        if (*Format == 0) {
          --Format;
        }
        break;
    }
  }
  *Out.Next = 0;
  return (UINTN)(Out.Next - StartOfBuffer);
}
