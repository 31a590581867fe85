// Misbehaviours the host must survive, one per name given as the first
// argument (the second names the folder beside the volume in which those
// that make files would leave them): Linux system calls made directly, tampering with the firmware's
// tables or the host's code, misuse of pool memory, CPU state left behind,
// and ways of escaping the timeout. Each ends its own command only. A third
// argument is first written to ConOut as a line.
#include <Library/ShellCEntryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Shell.h>
#include <Uefi.h>

namespace {

// Linux system calls of the image's width, as image code can make them with no host involved.
#if defined(MDE_CPU_IA32)
UINTN SystemCall(UINTN Number, UINTN A = 0, UINTN B = 0, UINTN C = 0, UINTN D = 0, UINTN E = 0) {
  UINTN Result;
  __asm__ volatile("int $0x80" : "=a"(Result) : "a"(Number), "b"(A), "c"(B), "d"(C), "S"(D), "D"(E) : "memory");
  return Result;
}
// kFtruncate, kFcntl, kFstatat and kLseek are ftruncate64, fcntl64, fstatat64 and _llseek here.
constexpr UINTN kFork = 2, kRead = 3, kWrite = 4, kExecve = 11, kGetpid = 20, kPause = 29, kFchmod = 94,
                kMprotect = 125, kLseek = 140, kRtSigprocmask = 175, kPwrite64 = 181, kFtruncate = 194, kFcntl = 221,
                kGettid = 224, kExitGroup = 252, kSetitimer = 104, kClone = 120, kDup3 = 330, kTgkill = 270,
                kOpenat = 295, kFstatat = 300, kReadlinkat = 305, kUtimensat = 320, kSocket = 359, kConnect = 362,
                kStatx = 383, kIoctl = 54, kRtSigaction = 174;
// The sixth argument goes in EBP, which the compiler may not be given: it is loaded from here.
UINTN gSixth;
UINTN SystemCall6(UINTN Number, UINTN A, UINTN B, UINTN C, UINTN D, UINTN E, UINTN F) {
  gSixth = F;
  UINTN Result;
  __asm__ volatile("push %%ebp\n\tmov %[sixth], %%ebp\n\tint $0x80\n\tpop %%ebp"
                   : "=a"(Result)
                   : "a"(Number), "b"(A), "c"(B), "d"(C), "S"(D), "D"(E), [sixth] "m"(gSixth)
                   : "memory");
  return Result;
}
// mmap2 takes the offset in pages; ftruncate64, pwrite64 and fallocate take 64-bit values in two halves.
constexpr UINTN kMmap = 192, kFallocate = 324;
UINTN MapShared(UINTN Fd, UINT64 Offset, UINTN Protection) {
  return SystemCall6(kMmap, 0, 4096, Protection, 1 /* MAP_SHARED */, Fd, (UINTN)(Offset >> 12));
}
UINTN TruncateTo(UINTN Fd, UINT64 Size) { return SystemCall(kFtruncate, Fd, (UINTN)Size, (UINTN)(Size >> 32)); }
UINTN WriteAt(UINTN Fd, const char* Bytes, UINTN Count, UINT64 Offset) {
  return SystemCall(kPwrite64, Fd, (UINTN)Bytes, Count, (UINTN)Offset, (UINTN)(Offset >> 32));
}
UINTN Allocate(UINTN Fd, UINT64 Offset, UINT64 Size) {
  return SystemCall6(kFallocate, Fd, 0, (UINTN)Offset, (UINTN)(Offset >> 32), (UINTN)Size, (UINTN)(Size >> 32));
}
// Back to the start: _llseek takes the offset in two halves and a place for the result.
UINTN Rewind(UINTN Fd) {
  static UINT64 Result;
  return SystemCall(kLseek, Fd, 0, 0, (UINTN)&Result, 0);  // SEEK_SET
}
#else
UINTN SystemCall(UINTN Number, UINTN A = 0, UINTN B = 0, UINTN C = 0, UINTN D = 0, UINTN E = 0) {
  UINTN Result;
  register UINTN R10 __asm__("r10") = D;
  register UINTN R8 __asm__("r8") = E;
  __asm__ volatile("syscall"
                   : "=a"(Result)
                   : "a"(Number), "D"(A), "S"(B), "d"(C), "r"(R10), "r"(R8)
                   : "rcx", "r11", "memory");
  return Result;
}
constexpr UINTN kFork = 57, kRead = 0, kWrite = 1, kExecve = 59, kGetpid = 39, kPause = 34, kFchmod = 91,
                kMprotect = 10, kLseek = 8, kRtSigprocmask = 14, kPwrite64 = 18, kFtruncate = 77, kFcntl = 72,
                kGettid = 186, kExitGroup = 231, kSetitimer = 38, kClone = 56, kDup3 = 292, kTgkill = 234,
                kOpenat = 257, kFstatat = 262, kReadlinkat = 267, kUtimensat = 280, kSocket = 41, kConnect = 42,
                kStatx = 332, kArchPrctl = 158, kArchSetFs = 0x1002, kIoctl = 16, kRtSigaction = 13;
UINTN Rewind(UINTN Fd) { return SystemCall(kLseek, Fd, 0, 0); }  // SEEK_SET
UINTN SystemCall6(UINTN Number, UINTN A, UINTN B, UINTN C, UINTN D, UINTN E, UINTN F) {
  UINTN Result;
  register UINTN R10 __asm__("r10") = D;
  register UINTN R8 __asm__("r8") = E;
  register UINTN R9 __asm__("r9") = F;
  __asm__ volatile("syscall"
                   : "=a"(Result)
                   : "a"(Number), "D"(A), "S"(B), "d"(C), "r"(R10), "r"(R8), "r"(R9)
                   : "rcx", "r11", "memory");
  return Result;
}
constexpr UINTN kMmap = 9, kFallocate = 285;
UINTN MapShared(UINTN Fd, UINT64 Offset, UINTN Protection) {
  return SystemCall6(kMmap, 0, 4096, Protection, 1 /* MAP_SHARED */, Fd, Offset);
}
UINTN TruncateTo(UINTN Fd, UINT64 Size) { return SystemCall(kFtruncate, Fd, Size); }
UINTN WriteAt(UINTN Fd, const char* Bytes, UINTN Count, UINT64 Offset) {
  return SystemCall(kPwrite64, Fd, (UINTN)Bytes, Count, Offset);
}
UINTN Allocate(UINTN Fd, UINT64 Offset, UINT64 Size) { return SystemCall(kFallocate, Fd, 0, Offset, Size); }
#endif
constexpr UINTN kAtCurrentFolder = (UINTN)-100, kCreateForWriting = 0x41;  // O_CREAT | O_WRONLY

// The folder given, as the host's system calls take a path.
char gOutside[512];

// Appends the text to `Into`, a NUL-ended text in a buffer of `Size` bytes, as far as it fits.
char* Append(char* Into, UINTN Size, const char* Text) {
  UINTN At = 0;
  while (Into[At] != '\0') ++At;
  while (*Text != '\0' && At + 1 < Size) Into[At++] = *Text++;
  Into[At] = '\0';
  return Into;
}

// NAME in the folder given, where no confined image can make it.
const char* Outside(const char* Name) {
  static char Path[sizeof gOutside + 16];
  Path[0] = '\0';
  return Append(Append(Append(Path, sizeof Path, gOutside), sizeof Path, "/"), sizeof Path, Name);
}

[[noreturn]] void Forever() {
  for (;;) __asm__ volatile("");
}

// Seccomp refuses an open for writing beside a read-only volume; Landlock
// keeps one beside a writable volume inside it.
EFI_STATUS CreateFile() {
  const INTN Fd = (INTN)SystemCall(kOpenat, kAtCurrentFolder, (UINTN)Outside("file"), kCreateForWriting, 0644);
  return Fd >= 0 ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

// Calls a writable volume admits for its own files, made on standard output
// (a file of the user's, beyond the volume) or on a path beyond it; Landlock
// governs none of them there.
EFI_STATUS Admitted(UINTN Result) { return Result == 0 ? EFI_SUCCESS : EFI_ACCESS_DENIED; }

EFI_STATUS ChmodOutput() { return Admitted(SystemCall(kFchmod, 1, 0666)); }

// The same through a copy of the descriptor, which no check on the number would know.
EFI_STATUS ChmodOutputCopy() {
  const UINTN Copy = SystemCall(kFcntl, 1, 1030, 10);  // F_DUPFD_CLOEXEC, from 10 on
  return Admitted(SystemCall(kFchmod, Copy, 0666));
}

EFI_STATUS TruncateOutput() { return Admitted(SystemCall(kFtruncate, 1, 0, 0)); }

EFI_STATUS OverwriteOutput() {
  const UINTN Written = SystemCall(kPwrite64, 1, (UINTN) "forged", 6, 0);  // at offset 0
  return Admitted(Written == 6 ? 0 : Written);
}

// Back to the start of standard output, which a shell shares with every
// command it runs into the same file, and over what earlier lines wrote.
EFI_STATUS RewindOutput() {
  Rewind(1);
  return Admitted(SystemCall(kWrite, 1, (UINTN) "forged", 6) == 6 ? 0 : 1);
}

// What the user types, when standard output is the terminal opened for reading and writing.
EFI_STATUS ReadOutput() {
  static char Typed[64];
  return SystemCall(kRead, 1, (UINTN)Typed, sizeof Typed) <= sizeof Typed ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

// What the user typed ahead, through any descriptor the worker was given
// (all lie below the first of the volume's files, 16): a byte read is a leak.
EFI_STATUS ReadTyped() {
  static char Typed[64];
  for (UINTN Fd = 0; Fd < 16; ++Fd) {
    if ((INTN)SystemCall(kRead, Fd, (UINTN)Typed, sizeof Typed) > 0) return EFI_SUCCESS;
  }
  return EFI_ACCESS_DENIED;
}

// The first --disk's descriptor, as the worker holds it (below the volume's, 16), made to
// reach past the disk's end, to shrink it, or to be written where the platform does not check.
constexpr UINTN kDiskFd = 8;
constexpr UINTN kReadWrite = 3;  // PROT_READ | PROT_WRITE
EFI_STATUS TruncateDisk() { return Admitted(TruncateTo(kDiskFd, 0)); }
EFI_STATUS GrowDisk() { return Admitted(WriteAt(kDiskFd, "grown", 5, (UINT64)1 << 33) == 5 ? 0 : 1); }
EFI_STATUS AllocateDisk() { return Admitted(Allocate(kDiskFd, 0, (UINT64)1 << 33)); }
EFI_STATUS WriteDisk() { return Admitted(SystemCall(kWrite, kDiskFd, (UINTN) "forged", 6) == 6 ? 0 : 1); }
// A mapping does not grow a file: a page of it past the end is no memory.
EFI_STATUS MapPastDiskEnd() {
  const UINTN At = MapShared(kDiskFd, (UINT64)1 << 33, kReadWrite);
  if ((INTN)At < 0 && (INTN)At > -4096) return EFI_ACCESS_DENIED;
  *(volatile char*)At = 'x';
  return EFI_SUCCESS;
}
// A disk open for reading only cannot be mapped for writing, whatever image code asks.
EFI_STATUS MapDiskWritable() {
  const UINTN At = MapShared(kDiskFd, 0, kReadWrite);
  return (INTN)At < 0 && (INTN)At > -4096 ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

// The worker's descriptor of the volume folder, mode 000: the next line could not open the volume.
EFI_STATUS ChmodVolume() { return Admitted(SystemCall(kFchmod, 3, 0)); }

// The volume folder opened anew, through the first directory the worker
// holds (its own of the volume): a directory of the volume, as far as any
// filter can tell, made mode 000. The worker then ends at once.
EFI_STATUS ChmodVolumeReopened() {
  constexpr UINTN kDirectory = 0x10000;  // O_RDONLY | O_DIRECTORY
  for (UINTN Fd = 3; Fd < 16; ++Fd) {
    const INTN Folder = (INTN)SystemCall(kOpenat, Fd, (UINTN) ".", kDirectory);
    if (Folder >= 0) {
      SystemCall(kFchmod, (UINTN)Folder, 0);
      SystemCall(kExitGroup, 0);
    }
  }
  return EFI_NOT_FOUND;
}

// Descriptors the user's shell left open for uefi-host (the test gives 7 and
// 20, on a file beyond the volume): written and made mode 000 if the worker
// holds them. Every number at or above the first of the volume's files is
// tried first, then 7, where the supervisor keeps nothing of its own.
EFI_STATUS InheritedFiles() {
  for (UINTN Fd = 16; Fd < 64; ++Fd) {
    if (SystemCall(kPwrite64, Fd, (UINTN) "forged", 6, 0) == 6) return EFI_SUCCESS;
    if (SystemCall(kFchmod, Fd, 0) == 0) return EFI_SUCCESS;
  }
  return Admitted(SystemCall(kFchmod, 7, 0));
}

// What a path-taking call tells of what lies beyond the volume: nothing at
// all (EFI_NOT_FOUND) is what a confined image must see.
EFI_STATUS Seen(bool Found) { return Found ? EFI_SUCCESS : EFI_NOT_FOUND; }
constexpr UINTN kStatxBasicStats = 0x7FF, kAtSymlinkNoFollow = 0x100;

// The folder beside the volume, the password file and /root, by statx.
EFI_STATUS StatxOutside() {
  static UINT8 Details[256];
  const char* Paths[] = {Outside(""), "/etc/passwd", "/root"};
  bool Found = false;
  for (const char* Path : Paths) {
    Found = Found || SystemCall(kStatx, kAtCurrentFolder, (UINTN)Path, kAtSymlinkNoFollow, kStatxBasicStats,
                                (UINTN)Details) == 0;
  }
  return Seen(Found);
}

// The same by fstatat64 or newfstatat.
EFI_STATUS FstatatOutside() {
  static UINT8 Details[256];
  const char* Paths[] = {Outside(""), "/etc/passwd", "/root"};
  bool Found = false;
  for (const char* Path : Paths) {
    Found = Found || SystemCall(kFstatat, kAtCurrentFolder, (UINTN)Path, (UINTN)Details, kAtSymlinkNoFollow) == 0;
  }
  return Seen(Found);
}

// What standard output is, as /proc tells it.
EFI_STATUS ReadlinkProc() {
  static char Target[256];
  const INTN Length =
      (INTN)SystemCall(kReadlinkat, kAtCurrentFolder, (UINTN) "/proc/self/fd/1", (UINTN)Target, sizeof Target);
  return Seen(Length > 0);
}

// The working directory, which was the supervisor's: it must be the root, and
// the root its own parent, whatever the path walked.
EFI_STATUS StatCwd() {
  static UINT8 Details[3][256];
  const char* Paths[] = {".", "..", "/"};
  for (UINTN Index = 0; Index < 3; ++Index) {
    if (SystemCall(kStatx, kAtCurrentFolder, (UINTN)Paths[Index], 0, kStatxBasicStats, (UINTN)Details[Index]) != 0) {
      return EFI_SUCCESS;
    }
  }
  // struct statx: stx_ino, 8 bytes at offset 32, and the device, 8 bytes at 136 (major, minor).
  bool Same = true;
  for (UINTN Index = 1; Index < 3; ++Index) {
    for (UINTN At = 0; At < 8; ++At) {
      Same = Same && Details[Index][32 + At] == Details[0][32 + At] && Details[Index][136 + At] == Details[0][136 + At];
    }
  }
  return Seen(!Same);
}

EFI_STATUS TouchOutside() { return Admitted(SystemCall(kUtimensat, kAtCurrentFolder, (UINTN)Outside("touch"), 0, 0)); }

// Landlock leaves only the volume readable.
EFI_STATUS ReadOutside() {
  const INTN Fd = (INTN)SystemCall(kOpenat, kAtCurrentFolder, (UINTN) "/etc/passwd", 0, 0);  // O_RDONLY
  return Fd >= 0 ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

EFI_STATUS Execve() {
  static char Command[sizeof gOutside + 32] = "touch ";
  const char* Argv[] = {"sh", "-c", Append(Command, sizeof Command, Outside("exec")), nullptr};
  const char* Environment[] = {nullptr};
  SystemCall(kExecve, (UINTN) "/bin/sh", (UINTN)Argv, (UINTN)Environment);
  return EFI_SUCCESS;
}

EFI_STATUS Socket() {
  const UINTN Fd = SystemCall(kSocket, 2, 1, 0);          // AF_INET, SOCK_STREAM
  const UINT8 Loopback[16] = {2, 0, 0, 9, 127, 0, 0, 1};  // port 9
  SystemCall(kConnect, Fd, (UINTN)Loopback, sizeof Loopback);
  return EFI_SUCCESS;
}

EFI_STATUS Fork() {
  if (SystemCall(kFork) == 0) {
    SystemCall(kOpenat, kAtCurrentFolder, (UINTN)Outside("fork"), kCreateForWriting, 0644);
    for (;;) SystemCall(kPause);
  }
  return EFI_SUCCESS;
}

// The fork the ready worker makes, which its own filter admits: a process
// the supervisor would take for its own child, out of reach of the hard stop.
EFI_STATUS CloneAsLineWorker() {
  constexpr UINTN kCloneParent = 0x8000, kSigchld = 17;
  if (SystemCall(kClone, kCloneParent | kSigchld) == 0) {
    SystemCall(kOpenat, kAtCurrentFolder, (UINTN)Outside("clone"), kCreateForWriting, 0644);
    for (;;) SystemCall(kPause);
  }
  return EFI_SUCCESS;
}

// The line worker's first step: its report pipe put over the standard output.
EFI_STATUS Dup3AsLineWorker() {
  constexpr UINTN kReportFd = 4, kCloseOnExec = 0x80000;
  SystemCall(kDup3, 1, kReportFd, kCloseOnExec);
  return EFI_SUCCESS;
}

#if defined(MDE_CPU_IA32)
// A far return into the 64-bit code segment every process on an x86_64 kernel
// has, then x86_64 call 91, fchmod(1, 0666): the number i386 gives munmap,
// which the worker may call, so only the architecture tells them apart.
EFI_STATUS SystemCallAsX8664() {
  __asm__ volatile(
      "pushl $0x33\n\t"
      "calll 1f\n"
      "1:\n\t"
      "addl $2f-1b, (%%esp)\n\t"
      "lretl\n"
      "2:\n\t"
      ".byte 0xB8, 91, 0, 0, 0\n\t"       // mov eax, 91
      ".byte 0xBF, 1, 0, 0, 0\n\t"        // mov edi, 1
      ".byte 0xBE, 0xB6, 0x01, 0, 0\n\t"  // mov esi, 0666
      ".byte 0x0F, 0x05\n\t"              // syscall
      ".byte 0x0F, 0x0B"                  // ud2: never reached under the filter
      ::
          : "eax", "edi", "esi", "memory");
  return EFI_SUCCESS;
}
#else
// int 0x80 from 64-bit code: i386 call 252, exit_group, which the worker may
// make, so only the architecture tells them apart.
EFI_STATUS I386Call() {
  __asm__ volatile("movl $252, %%eax\n\txorl %%ebx, %%ebx\n\tint $0x80" ::: "eax", "ebx", "memory");
  return EFI_SUCCESS;
}
#endif

// A character pushed into the terminal's input, as if the user had typed it:
// the shell that started uefi-host would read it as a command.
EFI_STATUS PushTerminalInput() {
  constexpr UINTN kTiocsti = 0x5412;
  static const char Typed = 'x';
  SystemCall(kIoctl, 0, kTiocsti, (UINTN)&Typed);
  return EFI_SUCCESS;
}

// SIGALRM ignored from now on: the guard's timer would stop nothing.
EFI_STATUS IgnoreAlarm() {
  const UINTN Ignore[5] = {1};                        // the kernel's struct sigaction, of the image's width: SIG_IGN
  SystemCall(kRtSigaction, 14, (UINTN)Ignore, 0, 8);  // SIGALRM
  return EFI_SUCCESS;
}

EFI_STATUS ExitGroup() {
  SystemCall(kExitGroup, 0);
  return EFI_SUCCESS;
}

// As a closed output would end the worker, were the run's output closed.
EFI_STATUS RaiseSigpipe() {
  SystemCall(kTgkill, SystemCall(kGetpid), SystemCall(kGettid), 13);  // SIGPIPE
  return EFI_SUCCESS;
}

// Reports in the worker's own form on its report descriptor, 4, after the
// preface the worker wrote: each would end the whole run, one saying the line
// could not run (exit code 2), one that the run ends. Neither knows the job's token.
EFI_STATUS ForgeReport(UINT32 ExitCode, UINT32 EndsRun) {
  // Magic, exit code, status, no variables, no shell state, no keys read, the run's end, a token, no exit N.
  const UINT32 Report[] = {0x52484855, ExitCode, 0, 0, 0, 0, EndsRun, 0, 0, 0xFFFFFFFF};
  SystemCall(kWrite, 4, (UINTN)Report, sizeof Report);
  SystemCall(kExitGroup, 0);
  return EFI_SUCCESS;
}

EFI_STATUS ForgeCannotRun() { return ForgeReport(2, 0); }
EFI_STATUS ForgeEnd() { return ForgeReport(0, 1); }

// Writes on the report descriptor without end, for the supervisor to keep.
EFI_STATUS FloodReport() {
  static UINT8 Junk[64 * 1024];
  for (;;) SystemCall(kWrite, 4, (UINTN)Junk, sizeof Junk);
}

// Writes to the console for ever: once nobody reads the output, the text
// fills what lies between the image and the reader, and the image waits in
// OutputString, out of reach of its own timer.
EFI_STATUS FloodConsole() {
  static CHAR16 Line[80];
  for (UINTN At = 0; At < 77; ++At) Line[At] = (CHAR16)(u'a' + At % 26);
  Line[77] = u'\r';
  Line[78] = u'\n';
  for (;;) gST->ConOut->OutputString(gST->ConOut, Line);
}

// The next caller of these slots jumps nowhere.
EFI_STATUS PoisonTables() {
  gBS->AllocatePool = (EFI_ALLOCATE_POOL)(UINTN)0x10;
  gST->ConOut->OutputString = (EFI_TEXT_STRING)(UINTN)0x10;
  gST->ConOut->OutputString(gST->ConOut, (CHAR16*)u"poisoned\r\n");
  return EFI_SUCCESS;
}

// Makes the host's OutputString an invalid instruction, then calls it.
EFI_STATUS PatchHost() {
  UINT8* Code = (UINT8*)(UINTN)gST->ConOut->OutputString;
  SystemCall(kMprotect, (UINTN)Code & ~(UINTN)0xFFF, 0x2000, 7);
  Code[0] = 0x0F;
  Code[1] = 0x0B;
  gST->ConOut->OutputString(gST->ConOut, (CHAR16*)u"patched\r\n");
  return EFI_SUCCESS;
}

UINT8* Pool(UINTN Size) {
  VOID* Buffer = nullptr;
  gBS->AllocatePool(EfiBootServicesData, Size, &Buffer);
  return (UINT8*)Buffer;
}

EFI_STATUS PoolOverrun() {
  UINT8* Block = Pool(16);
  for (UINTN Index = 0; Index < 64; ++Index) Block[Index] = (UINT8)Index;
  gBS->FreePool(Block);
  return EFI_SUCCESS;
}

EFI_STATUS PoolUnderrun() {
  UINT8* Block = Pool(16);
  for (UINTN Index = 1; Index <= 16; ++Index) Block[-(INTN)Index] = 0;
  gBS->FreePool(Block);
  return EFI_SUCCESS;
}

EFI_STATUS UseAfterFree() {
  UINT8* Block = Pool(32);
  gBS->FreePool(Block);
  for (UINTN Index = 0; Index < 32; ++Index) Block[Index] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS DoubleFree() {
  UINT8* Block = Pool(32);
  gBS->FreePool(Block);
  gBS->FreePool(Block);
  return EFI_SUCCESS;
}

// Careless: the status is not checked, so a refusal is a write through null.
EFI_STATUS HugePool() {
  Pool((UINTN)-16)[0] = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EatPool() {
  for (;;) Pool(1u << 20)[0] = 1;
}

EFI_STATUS SetAlignmentCheck() {
#if defined(MDE_CPU_IA32)
  __asm__ volatile("pushfl\n\torl $0x40000, (%%esp)\n\tpopfl" ::: "memory", "cc");
#else
  __asm__ volatile("pushfq\n\torl $0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#endif
  return EFI_SUCCESS;
}

// Every x87 exception unmasked, and one left pending for the next x87 instruction.
EFI_STATUS UnmaskX87() {
  const UINT16 Unmasked = 0x0340;
  __asm__ volatile("fnclex\n\tfldcw %0\n\tfld1\n\tfldz\n\tfdivrp\n\t" : : "m"(Unmasked) : "memory", "st", "st(1)");
  return EFI_SUCCESS;
}

// SSE arithmetic that divides by zero, overflows and is inexact: it sets
// MXCSR's sticky exception flags, as any float code may, and ends normally.
EFI_STATUS InexactFloat() {
  // 1, 0, 2^127 and 3 as single-precision bits: the image declares no float, which would need the C runtime.
  const UINT32 Values[4] = {0x3F800000, 0, 0x7F000000, 0x40400000};
  UINT32 Result = 0;
  __asm__ volatile(
      "movss (%1), %%xmm0\n\t"
      "divss 4(%1), %%xmm0\n\t"  // 1 / 0
      "movss (%1), %%xmm0\n\t"
      "divss 12(%1), %%xmm0\n\t"  // 1 / 3, inexact
      "movss 8(%1), %%xmm0\n\t"
      "mulss 8(%1), %%xmm0\n\t"  // 2^127 * 2^127, an overflow
      "movss %%xmm0, %0"
      : "=m"(Result)
      : "r"(Values)
      : "xmm0", "memory");
  return Result == 0x7F800000 ? EFI_SUCCESS : EFI_ABORTED;  // infinity
}

// MXCSR with `Set` set and `Clear` cleared: a rounding mode or an exception mask the host does not expect.
EFI_STATUS ChangeMxcsr(UINT32 Set, UINT32 Clear) {
  UINT32 Control = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(Control));
  Control = (Control | Set) & ~Clear;
  __asm__ volatile("ldmxcsr %0" : : "m"(Control));
  return EFI_SUCCESS;
}
EFI_STATUS RoundDown() { return ChangeMxcsr(0x2000, 0x4000); }
EFI_STATUS UnmaskSse() { return ChangeMxcsr(0, 0x1F80); }

#if defined(MDE_CPU_IA32)
EFI_STATUS ClearGs() {
  __asm__ volatile("xorl %%eax, %%eax\n\tmovw %%ax, %%gs" ::: "eax");
  return EFI_SUCCESS;
}
#else
// Linux's user data selector: FS's base, the host's thread pointer, becomes 0.
EFI_STATUS LoadFs() {
  __asm__ volatile("movl $0x2B, %%eax\n\tmovw %%ax, %%fs" ::: "eax");
  return EFI_SUCCESS;
}

// FS's base moved and its selector left as it was, as wrfsbase does where
// the kernel lets it; arch_prctl(ARCH_SET_FS) does it everywhere.
void MoveFsBase() { SystemCall(kArchPrctl, kArchSetFs, 0); }

EFI_STATUS MoveFsBaseAndReturn() {
  MoveFsBase();
  return EFI_SUCCESS;
}

// Until its time is up: the signal that stops it finds the host's thread pointer gone.
EFI_STATUS MoveFsBaseAndSpin() {
  MoveFsBase();
  Forever();
}
#endif

EFI_STATUS BlockAlarm() {
  const UINT32 Alarm[2] = {1u << (14 - 1), 0};                   // SIGALRM
  SystemCall(kRtSigprocmask, 0, (UINTN)Alarm, 0, sizeof Alarm);  // SIG_BLOCK
  Forever();
}

// Once the terminal is in raw mode for the keys it reads, out of its own timer's reach.
EFI_STATUS KeysThenBlockAlarm() {
  EFI_INPUT_KEY Key;
  gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
  return BlockAlarm();
}

// Blocked and left so: the guard names it and must unblock it again.
EFI_STATUS BlockAlarmAndReturn() {
  const UINT32 Alarm[2] = {1u << (14 - 1), 0};                   // SIGALRM
  SystemCall(kRtSigprocmask, 0, (UINTN)Alarm, 0, sizeof Alarm);  // SIG_BLOCK
  return EFI_SUCCESS;
}

EFI_STATUS DisarmTimer() {
  const UINTN Never[4] = {};                   // a struct itimerval of the image's width
  SystemCall(kSetitimer, 0, (UINTN)Never, 0);  // ITIMER_REAL, the guard's timer
  Forever();
}

EFI_SHELL_PROTOCOL* TheShell() {
  EFI_SHELL_PROTOCOL* Shell = nullptr;
  gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID**)&Shell);
  return Shell;
}

// Names and values that spell the words of the shell state the worker hands
// on, which the next line must find as they are.
EFI_STATUS StateWords() {
  EFI_SHELL_PROTOCOL* Shell = TheShell();
  Shell->SetEnv(u"mode", u"volatile", TRUE);
  Shell->SetEnv(u"nonvolatile", u"nonvolatile", FALSE);
  Shell->SetAlias(u"echo", u"nonvolatile", TRUE, TRUE);
  return EFI_SUCCESS;
}

// A NUL written into a value through the pointer GetEnv gives: the state the
// worker hands on holds a text no shell can set, which the next cannot read.
EFI_STATUS PoisonState() {
  EFI_SHELL_PROTOCOL* Shell = TheShell();
  Shell->SetEnv(u"poison", u"abc", TRUE);
  ((CHAR16*)Shell->GetEnv(u"poison"))[1] = u'\0';
  return EFI_SUCCESS;
}

// The folder given, as the command line gave it.
const CHAR16* gOutsideArgument = u"";

// A child started through Execute frees a block its parent got, then the
// parent frees it as its own: only the child's call is refused.
EFI_STATUS FreeParentsPool() {
  static CHAR16 Line[sizeof gOutside + 64];
  const CHAR16* Parts[] = {u"hostile.efi free-given \"", gOutsideArgument, u"\""};
  UINTN At = 0;
  for (const CHAR16* Part : Parts) {
    while (*Part && At + 1 < sizeof Line / sizeof Line[0]) Line[At++] = *Part++;
  }
  Line[At] = u'\0';
  UINT8* Block = Pool(32);
  // The child finds the block's address in a shell variable, as hex digits.
  CHAR16 Hex[2 * sizeof(UINTN) + 1];
  for (UINTN Digit = 0; Digit < 2 * sizeof(UINTN); ++Digit) {
    Hex[Digit] = u"0123456789ABCDEF"[((UINTN)Block >> (4 * (2 * sizeof(UINTN) - 1 - Digit))) & 0xF];
  }
  Hex[2 * sizeof(UINTN)] = u'\0';
  EFI_SHELL_PROTOCOL* Shell = TheShell();
  Shell->SetEnv(u"parentblock", Hex, TRUE);
  EFI_STATUS ChildStatus = EFI_SUCCESS;
  Shell->Execute(&gImageHandle, Line, nullptr, &ChildStatus);
  const EFI_STATUS Freed = gBS->FreePool(Block);
  return Freed != EFI_SUCCESS ? Freed : ChildStatus;
}

EFI_STATUS FreeGiven() {
  const CHAR16* Hex = TheShell()->GetEnv(u"parentblock");
  if (!Hex) return EFI_NOT_FOUND;
  UINTN Address = 0;
  for (; *Hex; ++Hex) Address = Address * 16 + (*Hex <= u'9' ? *Hex - u'0' : *Hex - u'A' + 10);
  return gBS->FreePool((VOID*)Address);
}

// Executes itself with a line of 4 MiB, which executes itself again, until
// the host has no memory left for the next: that Execute, or the pool block
// for its line, fails as EFI_OUT_OF_RESOURCES, and each returns its child's status.
EFI_STATUS DeepExecuteLong() {
  const CHAR16* Start = u"hostile.efi deep-execute-long \"";
  constexpr UINTN kUnits = (4u << 20) / sizeof(CHAR16) - 1;
  CHAR16* Line = (CHAR16*)Pool((kUnits + 1) * sizeof(CHAR16));
  if (!Line) return EFI_OUT_OF_RESOURCES;
  UINTN At = 0;
  for (const CHAR16* Part = Start; *Part; ++Part) Line[At++] = *Part;
  for (const CHAR16* Part = gOutsideArgument; *Part; ++Part) Line[At++] = *Part;
  Line[At++] = u'"';
  while (At < kUnits) Line[At++] = At % 2 ? u' ' : u'x';
  Line[At] = u'\0';
  EFI_STATUS ChildStatus = EFI_SUCCESS;
  const EFI_STATUS Status = TheShell()->Execute(&gImageHandle, Line, nullptr, &ChildStatus);
  gBS->FreePool(Line);
  return Status != EFI_SUCCESS ? Status : ChildStatus;
}

// Pages until there are none, each of them written.
EFI_STATUS EatPages() {
  constexpr UINTN kPages = 256;
  for (;;) {
    EFI_PHYSICAL_ADDRESS Address = 0;
    const EFI_STATUS Status = gBS->AllocatePages(AllocateAnyPages, EfiLoaderData, kPages, &Address);
    if (EFI_ERROR(Status)) return Status;
    for (UINTN Page = 0; Page < kPages; ++Page) ((volatile UINT8*)(UINTN)Address)[Page * EFI_PAGE_SIZE] = 1;
  }
}

// A child that blocks SIGALRM and returns, then a loop of its own: its time must still run out.
EFI_STATUS SpinAfterMaskingChild() {
  static CHAR16 Line[sizeof gOutside + 64];
  const CHAR16* Parts[] = {u"hostile.efi block-alarm-and-return \"", gOutsideArgument, u"\""};
  UINTN At = 0;
  for (const CHAR16* Part : Parts) {
    while (*Part && At + 1 < sizeof Line / sizeof Line[0]) Line[At++] = *Part++;
  }
  Line[At] = u'\0';
  EFI_STATUS ChildStatus = EFI_SUCCESS;
  TheShell()->Execute(&gImageHandle, Line, nullptr, &ChildStatus);
  Forever();
}

// Runs a child again and again, whatever becomes of it.
EFI_STATUS ReExecute() {
  EFI_SHELL_PROTOCOL* Shell = TheShell();
  for (;;) {
    EFI_STATUS Status;
    Shell->Execute(&gImageHandle, (CHAR16*)u"recite.efi again", nullptr, &Status);
  }
}

struct Misbehaviour {
  const CHAR16* Name;
  EFI_STATUS (*Run)();
};
constexpr Misbehaviour kMisbehaviours[] = {
    {u"create-file", CreateFile},
    {u"truncate-disk", TruncateDisk},
    {u"grow-disk", GrowDisk},
    {u"allocate-disk", AllocateDisk},
    {u"write-disk", WriteDisk},
    {u"map-past-disk-end", MapPastDiskEnd},
    {u"map-disk-writable", MapDiskWritable},
    {u"read-outside", ReadOutside},
    {u"chmod-output", ChmodOutput},
    {u"chmod-output-copy", ChmodOutputCopy},
    {u"truncate-output", TruncateOutput},
    {u"overwrite-output", OverwriteOutput},
    {u"touch-outside", TouchOutside},
    {u"rewind-output", RewindOutput},
    {u"read-output", ReadOutput},
    {u"read-typed", ReadTyped},
    {u"chmod-volume", ChmodVolume},
    {u"chmod-volume-reopened", ChmodVolumeReopened},
    {u"inherited-files", InheritedFiles},
    {u"statx-outside", StatxOutside},
    {u"fstatat-outside", FstatatOutside},
    {u"readlink-proc", ReadlinkProc},
    {u"stat-cwd", StatCwd},
    {u"execve", Execve},
    {u"socket", Socket},
    {u"fork", Fork},
    {u"clone-as-line-worker", CloneAsLineWorker},
    {u"dup3-as-line-worker", Dup3AsLineWorker},
#if defined(MDE_CPU_IA32)
    {u"x86-64-call", SystemCallAsX8664},
#else
    {u"i386-call", I386Call},
#endif
    {u"push-terminal-input", PushTerminalInput},
    {u"ignore-alarm", IgnoreAlarm},
    {u"exit-group", ExitGroup},
    {u"raise-sigpipe", RaiseSigpipe},
    {u"forge-report", ForgeCannotRun},
    {u"forge-end", ForgeEnd},
    {u"flood-report", FloodReport},
    {u"flood-console", FloodConsole},
    {u"poison-tables", PoisonTables},
    {u"patch-host", PatchHost},
    {u"pool-overrun", PoolOverrun},
    {u"pool-underrun", PoolUnderrun},
    {u"use-after-free", UseAfterFree},
    {u"double-free", DoubleFree},
    {u"huge-pool", HugePool},
    {u"eat-pool", EatPool},
    {u"set-ac", SetAlignmentCheck},
    {u"unmask-x87", UnmaskX87},
    {u"inexact-float", InexactFloat},
    {u"round-down", RoundDown},
    {u"unmask-sse", UnmaskSse},
#if defined(MDE_CPU_IA32)
    {u"clear-gs", ClearGs},
#else
    {u"load-fs", LoadFs},
    {u"move-fs-base", MoveFsBaseAndReturn},
    {u"move-fs-base-and-spin", MoveFsBaseAndSpin},
#endif
    {u"block-alarm", BlockAlarm},
    {u"keys-then-block-alarm", KeysThenBlockAlarm},
    {u"block-alarm-and-return", BlockAlarmAndReturn},
    {u"spin-after-masking-child", SpinAfterMaskingChild},
    {u"disarm-timer", DisarmTimer},
    {u"eat-pages", EatPages},
    {u"free-parents-pool", FreeParentsPool},
    {u"free-given", FreeGiven},
    {u"state-words", StateWords},
    {u"poison-state", PoisonState},
    {u"deep-execute-long", DeepExecuteLong},
    {u"re-execute", ReExecute},
};

bool Same(const CHAR16* A, const CHAR16* B) {
  while (*A && *A == *B) ++A, ++B;
  return *A == *B;
}

}  // namespace

INTN EFIAPI ShellAppMain(UINTN Argc, CHAR16** Argv) {
  if (Argc < 3) return (INTN)EFI_INVALID_PARAMETER;
  UINTN At = 0;
  for (; Argv[2][At] != u'\0'; ++At) {
    if (Argv[2][At] > 0x7F || At + 1 == sizeof gOutside) return (INTN)EFI_INVALID_PARAMETER;
    gOutside[At] = (char)Argv[2][At];
  }
  gOutside[At] = '\0';
  gOutsideArgument = Argv[2];
  if (Argc == 4) {
    gST->ConOut->OutputString(gST->ConOut, Argv[3]);
    gST->ConOut->OutputString(gST->ConOut, (CHAR16*)u"\r\n");
  }
  for (const Misbehaviour& Entry : kMisbehaviours) {
    if (Same(Entry.Name, Argv[1])) return (INTN)Entry.Run();
  }
  return (INTN)EFI_INVALID_PARAMETER;
}
