// Executes the privileged instruction its command line names, as network
// loaders and memory testers written for firmware do: "hlt" idles until a
// periodic timer has fired three times, "hltkey" until a key is waiting
// (each hlt waiting, as on a CPU with interrupts on, for the next tick);
// "ports" reads and writes the ports of the interval timer and the serial
// ports, which no device answers, in each form and width, and prints what
// the accumulator held after each read; "out" (the POST port), "in" (the
// keyboard controller's), "cli", "wrmsr" and "lgdt" each end the image at
// that instruction.
#include "Probe.h"

#include <Protocol/LoadedImage.h>

namespace {

bool Is(const CHAR16* Word, const CHAR16* Name) {
  while (*Name != 0 && *Word == *Name) ++Word, ++Name;
  return *Name == 0 && (*Word == 0 || *Word == u' ');
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Say(SystemTable);
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Loaded);
  const CHAR16* Word = (const CHAR16*)Loaded->LoadOptions;
  while (*Word != 0 && *Word != u' ') ++Word;
  while (*Word == u' ') ++Word;

  if (Is(Word, u"hlt")) {
    EFI_EVENT Tick = nullptr;
    Bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Tick);
    Bs->SetTimer(Tick, TimerPeriodic, 20000);  // 2 ms
    UINT32 Fired = 0;
    while (Fired < 3) {
      __asm__ volatile("hlt");
      if (Bs->CheckEvent(Tick) == EFI_SUCCESS) ++Fired;
    }
    Bs->CloseEvent(Tick);
    Say.Text(u"hlt: the timer fired 3 times").End();
  } else if (Is(Word, u"hltkey")) {
    while (Bs->CheckEvent(SystemTable->ConIn->WaitForKey) != EFI_SUCCESS) __asm__ volatile("hlt");
    EFI_INPUT_KEY Key = {};
    SystemTable->ConIn->ReadKeyStroke(SystemTable->ConIn, &Key);
    Say.Text(u"hlt: a key came, ").Text(&Key.UnicodeChar, 1).End();
  } else if (Is(Word, u"ports")) {
    UINT32 Value = 0x12345600;
    __asm__ volatile("inb $0x61, %%al" : "+a"(Value));
    Say.Text(u"in al, 0x61: ").Hex(Value).End();
    Value = 0x12340000;
    __asm__ volatile("inw %%dx, %%ax" : "+a"(Value) : "d"(0x40));
    Say.Text(u"in ax, 0x40: ").Hex(Value).End();
    Value = 0;
    __asm__ volatile("inl %%dx, %%eax" : "+a"(Value) : "d"(0x3FD));
    Say.Text(u"in eax, 0x3FD: ").Hex(Value).End();
    __asm__ volatile("outb %%al, $0x43" ::"a"(0xB6));
    __asm__ volatile("outb %%al, %%dx" ::"a"(0x5A), "d"(0x2FF));
    Value = 0;
    __asm__ volatile("inb %%dx, %%al" : "+a"(Value) : "d"(0x2FF));
    Say.Text(u"out then in al, 0x2FF: ").Hex(Value).End();
  } else if (Is(Word, u"out")) {
    __asm__ volatile("outb %%al, $0x80" ::"a"(0));
  } else if (Is(Word, u"in")) {
    UINT8 Value;
    __asm__ volatile("inb %%dx, %%al" : "=a"(Value) : "d"(0x60));
  } else if (Is(Word, u"cli")) {
    __asm__ volatile("cli");
  } else if (Is(Word, u"wrmsr")) {
    __asm__ volatile("wrmsr" ::"c"(0x1B), "a"(0), "d"(0));
  } else if (Is(Word, u"lgdt")) {
    static UINT8 Table[10];
    __asm__ volatile("lgdt %0" ::"m"(Table));
  }
  Say.Text(u"went on").End();
  return EFI_SUCCESS;
}
