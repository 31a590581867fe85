// The boundary for the 64-bit host; CallOnStack.cpp is the 32-bit host's.
#include "Isolation/CallOnStack.h"

#include <cstdint>

// The host's DS, ES, FS and GS, and its thread pointer (the FS base, which
// glibc keeps at %fs:0 too), for a signal that interrupts image code.
extern "C" {
constinit std::uint16_t gHostSegments[4] = {};
constinit std::uint64_t gHostThreadPointer = 0;
}

namespace host::isolation {

void captureHostSegments() {
  asm volatile(
      "movw %%ds, 0(%0)\n\t"
      "movw %%es, 2(%0)\n\t"
      "movw %%fs, 4(%0)\n\t"
      "movw %%gs, 6(%0)\n\t"
      "movq %%fs:0, %%rax\n\t"
      "movq %%rax, (%1)"
      :
      : "r"(gHostSegments), "r"(&gHostThreadPointer)
      : "rax", "memory");
}

}  // namespace host::isolation

// From the System V convention to the entry's Microsoft x64 one: the handle
// and the table in RCX and RDX, 32 bytes of shadow space above a 16-byte
// aligned stack. The entry keeps RBX, RBP, RDI, RSI and R12-R15; RBP here
// holds the way back to the caller's stack and RBX the state record. What
// image code may leave behind besides (DF or AC set, the trap flag, other
// segment selectors, x87 exceptions unmasked or pending, another MXCSR) is
// recorded, then put back from the copies kept below RBP. The thread pointer
// is FS's base, which image code can move without touching the selector
// (wrfsbase, arch_prctl): the base it left is asked of the kernel and kept
// in the caller's second slot, the host's (glibc's %fs:0) in its first, and
// a base or selector that changed gets the host's base back from arch_prctl,
// since loading the old selector back does not bring the base back on every
// CPU. Each selector is reloaded only when changed: nothing of the host reads
// through DS, ES or GS in 64-bit mode, and loading one is an instruction
// valgrind does not know.
asm(R"(
  .text
  .globl HostCallOnStack
  .type HostCallOnStack, @function
HostCallOnStack:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rbx
  pushfq
  subq $32, %rsp
  movw %ds, -18(%rbp)
  movw %es, -20(%rbp)
  movw %fs, -22(%rbp)
  movw %gs, -24(%rbp)
  stmxcsr -28(%rbp)
  fnstcw -30(%rbp)
  movq %fs:0, %rax
  movq %rax, -40(%rbp)
  movq %rax, 0(%r9)
  movq %r9, -48(%rbp)
  movq %r8, %rbx
  pushfq
  popq %rax
  movl %eax, 0(%rbx)
  movw %ds, 4(%rbx)
  movw %es, 6(%rbx)
  movw %fs, 8(%rbx)
  movw %gs, 10(%rbx)
  fnstcw 12(%rbx)
  stmxcsr 16(%rbx)
  movq %rdi, %rax
  movq %rcx, %rsp
  movq %rsi, %rcx
  subq $32, %rsp
  call *%rax
  leaq -48(%rbp), %rsp
  pushfq
  popq %rcx
  movl %ecx, 20(%rbx)
  movw %ds, 24(%rbx)
  movw %es, 26(%rbx)
  movw %fs, 28(%rbx)
  movw %gs, 30(%rbx)
  fnstcw 32(%rbx)
  stmxcsr 36(%rbx)
  movq %rax, %rbx
  movl $158, %eax
  movl $0x1003, %edi
  movq -48(%rbp), %rsi
  addq $8, %rsi
  syscall
  movw %ds, %cx
  cmpw -18(%rbp), %cx
  je 3f
  movw -18(%rbp), %ds
3:
  movw %es, %cx
  cmpw -20(%rbp), %cx
  je 4f
  movw -20(%rbp), %es
4:
  movw %fs, %cx
  cmpw -22(%rbp), %cx
  je 5f
  movw -22(%rbp), %fs
  jmp 6f
5:
  movq -48(%rbp), %rcx
  movq 8(%rcx), %rcx
  cmpq -40(%rbp), %rcx
  je 1f
6:
  movl $158, %eax
  movl $0x1002, %edi
  movq -40(%rbp), %rsi
  syscall
1:
  movw %gs, %cx
  cmpw -24(%rbp), %cx
  je 2f
  movw -24(%rbp), %gs
2:
  fninit
  fldcw -30(%rbp)
  ldmxcsr -28(%rbp)
  pushq -16(%rbp)
  popfq
  movq %rbx, %rax
  movq -8(%rbp), %rbx
  movq %rbp, %rsp
  popq %rbp
  ret
  .size HostCallOnStack, .-HostCallOnStack

  .globl HostSignalEntry
  .type HostSignalEntry, @function
HostSignalEntry:
  pushfq
  andq $~0x40000, (%rsp)
  popfq
  movw %ds, %ax
  cmpw gHostSegments+0(%rip), %ax
  je 3f
  movw gHostSegments+0(%rip), %ds
3:
  movw %es, %ax
  cmpw gHostSegments+2(%rip), %ax
  je 4f
  movw gHostSegments+2(%rip), %es
4:
  movw %fs, %ax
  cmpw gHostSegments+4(%rip), %ax
  je 5f
  movw gHostSegments+4(%rip), %fs
5:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  movl $158, %eax
  movl $0x1002, %edi
  movq gHostThreadPointer(%rip), %rsi
  syscall
  popq %rdx
  popq %rsi
  popq %rdi
  movw %gs, %ax
  cmpw gHostSegments+6(%rip), %ax
  je 2f
  movw gHostSegments+6(%rip), %gs
2:
  jmp HostOnSignal
  .size HostSignalEntry, .-HostSignalEntry
)");
