#include "Isolation/CallOnStack.h"

#if defined(__x86_64__)
// From the System V convention to the entry's Microsoft x64 one: the handle
// and the table in RCX and RDX, 32 bytes of shadow space above a 16-byte
// aligned stack. The entry keeps RBX, RBP, RDI, RSI and R12-R15, and RBP here
// holds the way back to the caller's stack.
asm(R"(
  .text
  .globl HostCallOnStack
  .type HostCallOnStack, @function
HostCallOnStack:
  pushq %rbp
  movq %rsp, %rbp
  movq %rdi, %rax
  movq %rcx, %rsp
  movq %rsi, %rcx
  subq $32, %rsp
  call *%rax
  movq %rbp, %rsp
  popq %rbp
  ret
  .size HostCallOnStack, .-HostCallOnStack
)");
#else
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
#endif
