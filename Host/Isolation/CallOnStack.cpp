// The boundary for the 32-bit host; CallOnStackX64.cpp is the 64-bit host's.
#include "Isolation/CallOnStack.h"

#include <cstdint>

// The host's DS, ES, FS and GS, for a signal that interrupts image code.
extern "C" {
constinit std::uint16_t gHostSegments[4] = {};
}

namespace host::isolation {

void captureHostSegments() {
  asm volatile(
      "movw %%ds, 0(%0)\n\t"
      "movw %%es, 2(%0)\n\t"
      "movw %%fs, 4(%0)\n\t"
      "movw %%gs, 6(%0)"
      :
      : "r"(gHostSegments)
      : "memory");
}

}  // namespace host::isolation

// cdecl on both sides: the entry keeps EBP, which here holds the way back to
// the caller's stack. EBX, ESI and EDI, which it should keep too, are kept
// here as well: gnu-efi's start-up code returns with EBX pointing into the
// image, and firmware goes on regardless. What image code may leave behind
// besides (DF or AC set, the trap flag, other segment selectors, x87
// exceptions unmasked or pending, another MXCSR) is recorded, then put back
// from the copies kept below EBP before the host runs again. Memory is
// reached through SS alone, which the image's own return has just shown to
// be sound.
asm(R"(
  .text
  .globl HostCallOnStack
  .type HostCallOnStack, @function
HostCallOnStack:
  pushl %ebp
  movl %esp, %ebp
  pushfl
  pushl %ds
  pushl %es
  pushl %fs
  pushl %gs
  subl $8, %esp
  stmxcsr -24(%ebp)
  fnstcw -28(%ebp)
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 24(%ebp), %ecx
  pushfl
  popl %ss:0(%ecx)
  movw %ds, %ss:4(%ecx)
  movw %es, %ss:6(%ecx)
  movw %fs, %ss:8(%ecx)
  movw %gs, %ss:10(%ecx)
  fnstcw %ss:12(%ecx)
  stmxcsr %ss:16(%ecx)
  movl 8(%ebp), %eax
  movl 12(%ebp), %ecx
  movl 16(%ebp), %edx
  movl 20(%ebp), %esp
  subl $8, %esp
  pushl %edx
  pushl %ecx
  call *%eax
  leal -40(%ebp), %esp
  movl 24(%ebp), %ecx
  pushfl
  popl %ss:20(%ecx)
  movw %ds, %ss:24(%ecx)
  movw %es, %ss:26(%ecx)
  movw %fs, %ss:28(%ecx)
  movw %gs, %ss:30(%ecx)
  fnstcw %ss:32(%ecx)
  stmxcsr %ss:36(%ecx)
  movw -8(%ebp), %ds
  movw -12(%ebp), %es
  movw -16(%ebp), %fs
  movw -20(%ebp), %gs
  fninit
  fldcw -28(%ebp)
  ldmxcsr -24(%ebp)
  popl %edi
  popl %esi
  popl %ebx
  pushl -4(%ebp)
  popfl
  movl %ebp, %esp
  popl %ebp
  ret
  .size HostCallOnStack, .-HostCallOnStack

  .globl HostSignalEntry
  .type HostSignalEntry, @function
HostSignalEntry:
  pushfl
  andl $0xFFFBFFFF, (%esp)
  popfl
  call 1f
1:
  popl %ecx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ecx
  movw gHostSegments@GOTOFF+0(%ecx), %ds
  movw gHostSegments@GOTOFF+2(%ecx), %es
  movw gHostSegments@GOTOFF+4(%ecx), %fs
  movw gHostSegments@GOTOFF+6(%ecx), %gs
  jmp HostOnSignal
  .size HostSignalEntry, .-HostSignalEntry
)");
