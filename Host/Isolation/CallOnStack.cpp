#include "Isolation/CallOnStack.h"

// cdecl on both sides: the entry keeps EBX, ESI, EDI and EBP, and EBP here
// holds the way back to the caller's stack.
asm(R"(
  .text
  .globl HostCallOnStack
  .type HostCallOnStack, @function
HostCallOnStack:
  pushl %ebp
  movl %esp, %ebp
  movl 8(%ebp), %eax
  movl 12(%ebp), %ecx
  movl 16(%ebp), %edx
  movl 20(%ebp), %esp
  subl $8, %esp
  pushl %edx
  pushl %ecx
  call *%eax
  movl %ebp, %esp
  popl %ebp
  ret
  .size HostCallOnStack, .-HostCallOnStack
)");
