// memset is both ZeroMem's worker and what the compiler may emit for zeroing
// a structure; the string instruction cannot be turned back into a call of it.
#include <Library/BaseMemoryLib.h>

extern "C" {
void* memset(void* Buffer, int Value, size_t Length) {
  void* Result = Buffer;
  __asm__ volatile("rep stosb" : "+D"(Buffer), "+c"(Length) : "a"(Value) : "memory");
  return Result;
}

VOID* EFIAPI ZeroMem(OUT VOID* Buffer, IN UINTN Length) { return memset(Buffer, 0, Length); }
}
