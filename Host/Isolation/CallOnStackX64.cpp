// The switch onto an image's own stack for the 64-bit host; CallOnStack.cpp
// is the 32-bit host's.
#include "Isolation/CallOnStack.h"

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
