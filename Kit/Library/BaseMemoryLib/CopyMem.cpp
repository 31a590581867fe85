// String instructions, so that the compiler cannot turn these loops back into
// calls of memcpy and memset, which only this library provides.
#include <Library/BaseMemoryLib.h>

extern "C" {
void *memcpy(void *Destination, const void *Source, size_t Length) {
  void *Result = Destination;
  __asm__ volatile("rep movsb" : "+D"(Destination), "+S"(Source), "+c"(Length) : : "memory");
  return Result;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  if ((const UINT8 *)Destination <= (const UINT8 *)Source ||
      (const UINT8 *)Destination >= (const UINT8 *)Source + Length) {
    return memcpy(Destination, Source, Length);
  }
  void *Result = Destination;
  Destination = (UINT8 *)Destination + Length - 1;
  Source = (const UINT8 *)Source + Length - 1;
  __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(Destination), "+S"(Source), "+c"(Length) : : "memory");
  return Result;
}

VOID *EFIAPI CopyMem(OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length) {
  return memmove(DestinationBuffer, SourceBuffer, Length);
}
}
