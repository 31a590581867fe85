/*
 * Fills memory through one memset, which SetMem and ZeroMem both call.
 */
#include <Library/BaseMemoryLib.h>

extern "C" {
void *memset(void *Buffer, int Value, size_t Length) {
  // Saved first because rep stosb advances Buffer.
  void *Result = Buffer;
  __asm__ volatile("rep stosb" : "+D"(Buffer), "+c"(Length) : "a"(Value) : "memory");
  return Result;
}

VOID *EFIAPI SetMem(OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value) { return memset(Buffer, Value, Length); }

VOID *EFIAPI ZeroMem(OUT VOID *Buffer, IN UINTN Length) { return memset(Buffer, 0, Length); }
}
