// ConOut's modes, attribute and cursor, one line per check. What the console's
// Mode says is read before the line that reports it moves the cursor again.
#include "Probe.h"

// Say writes to the console under test. Values that a report would disturb are therefore copied
// from Mode first and printed afterwards.
extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  Probe Say(SystemTable);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Out = SystemTable->ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_MODE* Mode = Out->Mode;

  Say.Text(u"MaxMode ").Dec(Mode->MaxMode).Text(u" Mode ").Dec(Mode->Mode).End();
  // Runs through a fixed set of numbers, not up to MaxMode, so that refusals can be seen too. The
  // sizes start at 0 for a call that sets neither.
  for (UINTN Number = 0; Number < 4; ++Number) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    const EFI_STATUS Status = Out->QueryMode(Out, Number, &Columns, &Rows);
    Say.Text(u"QueryMode(").Dec(Number).Text(u") ").Hex0x(Status).Text(u" ").Dec(Columns).Text(u"x").Dec(Rows).End();
  }
  Say.Text(u"SetMode(1) ").Hex0x(Out->SetMode(Out, 1)).End();
  EFI_STATUS Status = Out->SetMode(Out, 2);
  // Copied at once: printing "SetMode(2) " would already have moved the cursor away from where
  // SetMode put it.
  INT32 Number = Mode->Mode;
  INT32 Column = Mode->CursorColumn;
  INT32 Row = Mode->CursorRow;
  Say.Text(u"SetMode(2) ")
      .Hex0x(Status)
      .Text(u" Mode ")
      .Dec(Number)
      .Text(u" cursor ")
      .Dec(Column)
      .Text(u",")
      .Dec(Row)
      .End();
  // Columns count from 0, so on a screen 100 wide 99 is the last and 100 the first outside. In the
  // same way 80 is one past the end of mode 0, which is 80 by 25.
  Say.Text(u"SetCursorPosition(99, 30) ").Hex0x(Out->SetCursorPosition(Out, 99, 30)).End();
  Say.Text(u"SetCursorPosition(100, 30) ").Hex0x(Out->SetCursorPosition(Out, 100, 30)).End();
  Out->SetMode(Out, 0);
  Say.Text(u"SetCursorPosition(80, 0) in mode 0 ").Hex0x(Out->SetCursorPosition(Out, 80, 0)).End();

  Out->ClearScreen(Out);
  CHAR16 Text[] = u"abc";
  Out->OutputString(Out, Text);
  // From the cleared screen's 0,0, "abc" leads to 3,0; CR LF and "de" then lead to 2,1.
  Column = Mode->CursorColumn;
  Row = Mode->CursorRow;
  CHAR16 Next[] = u"\r\nde";
  Out->OutputString(Out, Next);
  const INT32 NextColumn = Mode->CursorColumn;
  const INT32 NextRow = Mode->CursorRow;
  // Ends the line the test text is on, so that the report starts on its own.
  Say.End();
  Say.Text(u"cursor after abc ")
      .Dec(Column)
      .Text(u",")
      .Dec(Row)
      .Text(u" after CR LF de ")
      .Dec(NextColumn)
      .Text(u",")
      .Dec(NextRow)
      .End();
  // The last cell of mode 0, set further up. The x fills it and the y has to wrap, which scrolls
  // the screen and leaves the cursor at 1,24.
  Out->SetCursorPosition(Out, 79, 24);
  CHAR16 Wrap[] = u"xy";
  Out->OutputString(Out, Wrap);
  Column = Mode->CursorColumn;
  Row = Mode->CursorRow;
  Say.End();
  Say.Text(u"cursor after wrapping on the last line ").Dec(Column).Text(u",").Dec(Row).End();
  // The status waits in a variable until the cursor has been read.
  const EFI_STATUS Cleared = Out->ClearScreen(Out);
  Column = Mode->CursorColumn;
  Row = Mode->CursorRow;
  Say.Text(u"ClearScreen ").Hex0x(Cleared).Text(u" cursor ").Dec(Column).Text(u",").Dec(Row).End();

  // The low four bits are the foreground and the next three the background: 0x1F is white on blue,
  // while 0x80 sets a bit outside both.
  Say.Text(u"SetAttribute(0x1F) ")
      .Hex0x(Out->SetAttribute(Out, 0x1F))
      .Text(u" Attribute ")
      .Hex0x(Mode->Attribute)
      .End();
  Say.Text(u"SetAttribute(0x80) ").Hex0x(Out->SetAttribute(Out, 0x80)).End();
  Out->SetAttribute(Out, 0x07);
  Say.Text(u"EnableCursor(FALSE) ")
      .Hex0x(Out->EnableCursor(Out, FALSE))
      .Text(u" CursorVisible ")
      .Dec(Mode->CursorVisible)
      .End();
  // Turned on again so that the cursor doesn't stay hidden after the image returns.
  Out->EnableCursor(Out, TRUE);
  return EFI_SUCCESS;
}
