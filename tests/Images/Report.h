// How a test image tells its test what the firmware gave it: one line per
// check, written straight to ConOut with OutputString, so that reporting
// touches neither the pool nor the memory map.
#ifndef TESTS_IMAGES_REPORT_H_
#define TESTS_IMAGES_REPORT_H_

#include <Uefi.h>

class Report {
 public:
  explicit Report(EFI_SYSTEM_TABLE *SystemTable) : Out(SystemTable->ConOut) {}

  Report &Text(const CHAR16 *Text) {
    while (*Text != 0) Put(*Text++);
    return *this;
  }
  Report &Hex(UINT64 Value) {
    Text(u"0x");
    int Shift = 60;
    while (Shift > 0 && ((Value >> Shift) & 0xF) == 0) Shift -= 4;
    for (; Shift >= 0; Shift -= 4) Put(u"0123456789ABCDEF"[(Value >> Shift) & 0xF]);
    return *this;
  }
  Report &Dec(UINT32 Value) {
    CHAR16 Digits[10];
    int Count = 0;
    do {
      Digits[Count++] = (CHAR16)(u'0' + Value % 10);
      Value /= 10;
    } while (Value != 0);
    while (Count > 0) Put(Digits[--Count]);
    return *this;
  }
  Report &Yes(BOOLEAN Condition) { return Text(Condition ? u"yes" : u"no"); }
  // Ends the line and writes it.
  void End() {
    Line[Length++] = u'\r';
    Line[Length++] = u'\n';
    Line[Length] = 0;
    if (Out != nullptr) Out->OutputString(Out, Line);
    Length = 0;
  }

 private:
  // Room is always left for the CR LF and the NUL.
  void Put(CHAR16 Unit) {
    if (Length + 3 < sizeof(Line) / sizeof(Line[0])) Line[Length++] = Unit;
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
  CHAR16 Line[200];
  UINTN Length = 0;
};

#endif
