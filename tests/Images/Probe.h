// How the test images report what the firmware handed them: one line per
// OutputString call on ConOut, words and hex numbers, so that a test compares
// whole lines. No kit formatter is involved, so nothing but the firmware is
// tested, and reporting touches neither the pool nor the memory map.
#ifndef TESTS_IMAGES_PROBE_H_
#define TESTS_IMAGES_PROBE_H_

#include <Uefi.h>

class Probe {
 public:
  explicit Probe(EFI_SYSTEM_TABLE* SystemTable) : ConOut(SystemTable->ConOut) {}

  Probe& Text(const CHAR16* Text) {
    while (*Text != 0) Put(*Text++);
    return *this;
  }
  // At most Count code units, up to a NUL.
  Probe& Text(const CHAR16* Text, UINTN Count) {
    for (UINTN Index = 0; Index < Count && Text[Index] != 0; ++Index) Put(Text[Index]);
    return *this;
  }
  // Bytes as text, each control character as '.'.
  Probe& Ascii(const UINT8* Bytes, UINTN Count) {
    for (UINTN Index = 0; Index < Count; ++Index) Put(Bytes[Index] < 0x20 ? u'.' : (CHAR16)Bytes[Index]);
    return *this;
  }
  // Upper-case hex without leading zeros: 8000000E, 0.
  Probe& Hex(UINT64 Value) {
    int Shift = 60;
    while (Shift > 0 && ((Value >> Shift) & 0xF) == 0) Shift -= 4;
    for (; Shift >= 0; Shift -= 4) Put(u"0123456789ABCDEF"[(Value >> Shift) & 0xF]);
    return *this;
  }
  // With its prefix, as the boot services' images report values: 0x8000000E.
  // A value with the top bit of a UINTN set is a status, shown as its 32-bit code.
  Probe& Hex0x(UINT64 Value) { return Text(u"0x").Hex(EFI_ERROR(Value) ? StatusCode(Value) : Value); }
  Probe& Dec(UINT32 Value) {
    CHAR16 Digits[10];
    int Count = 0;
    do {
      Digits[Count++] = (CHAR16)(u'0' + Value % 10);
      Value /= 10;
    } while (Value != 0);
    while (Count > 0) Put(Digits[--Count]);
    return *this;
  }
  Probe& Yes(BOOLEAN Condition) { return Text(Condition ? u"yes" : u"no"); }
  Probe& Space() {
    Put(u' ');
    return *this;
  }
  // A status as its 32-bit code, the error bit at bit 31 on either width
  // (8000000E), so that one expected line holds for IA32 and X64.
  Probe& Status(EFI_STATUS Value) { return Hex(StatusCode(Value)); }
  // "Label Status", the start of most lines.
  Probe& Step(const CHAR16* Label, EFI_STATUS Value) { return Text(Label).Space().Status(Value); }

  void End() {
    Put(u'\r');
    Put(u'\n');
    Line[Length] = 0;
    if (ConOut != nullptr) ConOut->OutputString(ConOut, Line);
    Length = 0;
  }

 private:
  static UINT32 StatusCode(EFI_STATUS Value) {
    return (UINT32)((Value & 0x7FFFFFFF) | (EFI_ERROR(Value) ? 0x80000000U : 0U));
  }

  void Put(CHAR16 Unit) {
    if (Length + 3 < sizeof Line / sizeof Line[0]) Line[Length++] = Unit;
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  CHAR16 Line[400];
  UINTN Length = 0;
};

#endif
