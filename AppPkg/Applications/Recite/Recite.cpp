// Recite: prints every element of its argument vector, the command name
// first, each on a line of its own ended by CR LF.
#include <Library/BaseLib.h>
#include <Library/LibCMain.h>
#include <Library/UefiLib.h>

namespace {
// Text that still fits one Print call together with its CR LF.
constexpr UINTN kLineTextMax = PRINT_MAX_BUFFER - 2;

// Prints Text whole and ends the line. Print stops at PRINT_MAX_BUFFER code
// units, so a longer element goes out in consecutive pieces, the last one
// carrying the line end. FALSE when any piece did not reach the console.
BOOLEAN PrintLine(CONST CHAR16* Text) {
  BOOLEAN AllWritten = TRUE;
  if (Text != NULL) {
    for (UINTN Remaining = StrLen(Text); Remaining > kLineTextMax;) {
      UINTN Piece = Remaining < PRINT_MAX_BUFFER ? Remaining : PRINT_MAX_BUFFER;
      AllWritten &= Print(u"%.*S", Piece, Text) != 0;
      Text += Piece;
      Remaining -= Piece;
    }
  }
  return (Print(u"%S\n", Text) != 0) & AllWritten;
}
}  // namespace

// Every element is printed even after a failed one, and never twice; the
// exit status tells whether all of them reached the console.
int main(int Argc, CHAR16** Argv) {
  BOOLEAN AllWritten = TRUE;
  for (int Index = 0; Index < Argc; ++Index) {
    AllWritten &= PrintLine(Argv[Index]);
  }
  return AllWritten ? 0 : StatusToMainResult(EFI_DEVICE_ERROR);
}
