// The compiler may emit calls of memcpy for copies of structures, and only
// this library provides it in an image linked without a C library. A string
// instruction keeps the compiler from turning the loop back into such a call.
#include <Library/BaseMemoryLib.h>

extern "C" void* memcpy(void* Destination, const void* Source, size_t Length) {
  void* Result = Destination;
  __asm__ volatile("rep movsb" : "+D"(Destination), "+S"(Source), "+c"(Length) : : "memory");
  return Result;
}
