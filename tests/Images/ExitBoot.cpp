// ExitBootServices as an OS loader calls it. It reads the memory map, changes
// it (a page allocated) and calls ExitBootServices with the key it read
// first, which must fail; then reads the map again and exits. Its events of
// the exit, of the moment before it and of the virtual address change count
// their notify calls.
// Once boot services are gone it cannot print: what it finds then (the system
// table, the variables, SetVirtualAddressMap and ConvertPointer) it keeps in
// a runtime variable, "ExitBootReport", one line a finding, and then:
//   (none)      returns, to nothing
//   pool        calls BootServices.AllocatePool through the table it kept
//   conout      calls ConOut.OutputString through the protocol it kept
//   conin       calls ConIn.ReadKeyStroke
//   gop         calls GraphicsOutput.Blt
//   execute     has the 2.0 shell run "exitboot.efi" first: nothing after that child returns may run here
// Every console line after "exiting" is a fault: code that should not have run did.
#include "Probe.h"
#include "Scenario.h"

#include <Guid/EventGroup.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/Shell.h>

namespace {

EFI_GUID gReportGuid = {0x6B2D4A8E, 0x19C3, 0x4F5A, {0x9E, 0x21, 0x7C, 0x44, 0xD0, 0x8B, 0x3A, 0x15}};
constexpr UINT32 kBootOnly = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kRuntime = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kStored = EFI_VARIABLE_NON_VOLATILE | kRuntime;

EFI_RUNTIME_SERVICES* gRt;
UINT8 gMap[32768];
UINTN gMapSize;
UINTN gDescriptorSize;
UINT8 gVirtualMap[32768];
UINTN gVirtualSize;
UINTN gExitNotified, gGroupNotified, gBeforeNotified, gVirtualNotified;
EFI_STATUS gConverted = EFI_NOT_READY;
UINT64 gConvertedFrom, gConvertedTo;

// The findings after the exit, as text.
CHAR16 gReport[2048];
UINTN gReportLength;

void Put(const CHAR16* Text) {
  while (*Text != 0 && gReportLength + 1 < sizeof gReport / sizeof gReport[0]) gReport[gReportLength++] = *Text++;
}
void PutHex(UINT64 Value) {
  CHAR16 Digits[17];
  int Count = 0;
  do {
    Digits[Count++] = u"0123456789ABCDEF"[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  CHAR16 One[2] = {0, 0};
  while (Count > 0) {
    One[0] = Digits[--Count];
    Put(One);
  }
}
void PutStatus(EFI_STATUS Value) { PutHex((UINT32)((Value & 0x7FFFFFFF) | (EFI_ERROR(Value) ? 0x80000000U : 0U))); }
void Line(const CHAR16* Label, EFI_STATUS Value) {
  Put(Label);
  Put(u" ");
  PutStatus(Value);
  Put(u"\n");
}

VOID EFIAPI Count(EFI_EVENT Event, VOID* Context) {
  (VOID) Event;
  ++*(UINTN*)Context;
}
VOID EFIAPI Convert(EFI_EVENT Event, VOID* Context) {
  Count(Event, Context);
  const EFI_MEMORY_DESCRIPTOR* First = (const EFI_MEMORY_DESCRIPTOR*)gVirtualMap;
  gConvertedFrom = First->PhysicalStart + 0x10;
  VOID* Pointer = (VOID*)(UINTN)gConvertedFrom;
  gConverted = gRt->ConvertPointer(0, &Pointer);
  gConvertedTo = (UINT64)(UINTN)Pointer;
}

EFI_STATUS ReadMap(EFI_BOOT_SERVICES* Bs, UINTN* Key) {
  gMapSize = sizeof gMap;
  UINT32 Version = 0;
  return Bs->GetMemoryMap(&gMapSize, (EFI_MEMORY_DESCRIPTOR*)gMap, Key, &gDescriptorSize, &Version);
}

// The runtime regions of the map, each moved down by 1 MiB.
void MakeVirtualMap() {
  gVirtualSize = 0;
  for (UINTN At = 0; At + gDescriptorSize <= gMapSize; At += gDescriptorSize) {
    EFI_MEMORY_DESCRIPTOR D = *(const EFI_MEMORY_DESCRIPTOR*)(gMap + At);
    if ((D.Attribute & EFI_MEMORY_RUNTIME) == 0) continue;
    D.VirtualStart = D.PhysicalStart - 0x100000;
    *(EFI_MEMORY_DESCRIPTOR*)(gVirtualMap + gVirtualSize) = D;
    gVirtualSize += gDescriptorSize;
  }
}

EFI_STATUS Variable(const CHAR16* Name) {
  UINT8 Data[8];
  UINTN Size = sizeof Data;
  return gRt->GetVariable((CHAR16*)Name, &gReportGuid, nullptr, &Size, Data);
}

// Once boot services are gone: what the runtime sees, kept in ExitBootReport.
void Report(EFI_SYSTEM_TABLE* SystemTable, EFI_STATUS Exited) {
  Line(u"exit", Exited);
  Put(u"notified exit ");
  PutHex(gExitNotified);
  Put(u" group ");
  PutHex(gGroupNotified);
  Put(u" before ");
  PutHex(gBeforeNotified);
  Put(u"\n");
  const BOOLEAN Cleared = SystemTable->BootServices == nullptr && SystemTable->ConOut == nullptr &&
                          SystemTable->ConIn == nullptr && SystemTable->StdErr == nullptr &&
                          SystemTable->ConsoleOutHandle == nullptr && SystemTable->ConsoleInHandle == nullptr &&
                          SystemTable->StandardErrorHandle == nullptr && SystemTable->RuntimeServices == gRt;
  Put(Cleared ? u"system table cleared\n" : u"system table NOT cleared\n");
  Line(u"boot-only variable", Variable(u"BootOnly"));
  Line(u"runtime variable", Variable(u"Runtime"));
  UINTN NameSize = sizeof gMap;
  CHAR16* Name = (CHAR16*)gMap;
  Name[0] = 0;
  EFI_GUID Vendor = {};
  BOOLEAN BootOnlyListed = FALSE;
  while (gRt->GetNextVariableName(&NameSize, Name, &Vendor) == EFI_SUCCESS) {
    if (Name[0] == u'B' && Name[1] == u'o' && Name[2] == u'o' && Name[3] == u't' && Name[4] == u'O' && Name[5] == u'n')
      BootOnlyListed = TRUE;
    NameSize = sizeof gMap;
  }
  Put(BootOnlyListed ? u"boot-only variable listed\n" : u"boot-only variable not listed\n");
  UINT8 One = 1;
  Line(u"set volatile", gRt->SetVariable((CHAR16*)u"Fresh", &gReportGuid, kRuntime, 1, &One));
  Line(u"delete runtime volatile", gRt->SetVariable((CHAR16*)u"Runtime", &gReportGuid, 0, 0, nullptr));
  VOID* Pointer = gVirtualMap;
  Line(u"convert outside", gRt->ConvertPointer(0, &Pointer));
  Line(u"virtual map", gRt->SetVirtualAddressMap(gVirtualSize, gDescriptorSize, EFI_MEMORY_DESCRIPTOR_VERSION,
                                                 (EFI_MEMORY_DESCRIPTOR*)gVirtualMap));
  Put(u"notified virtual ");
  PutHex(gVirtualNotified);
  Put(u" convert ");
  PutStatus(gConverted);
  Put(gConvertedTo == gConvertedFrom - 0x100000 ? u" moved\n" : u" NOT moved\n");
  Line(u"virtual map again", gRt->SetVirtualAddressMap(gVirtualSize, gDescriptorSize, EFI_MEMORY_DESCRIPTOR_VERSION,
                                                       (EFI_MEMORY_DESCRIPTOR*)gVirtualMap));
  gRt->SetVariable((CHAR16*)u"ExitBootReport", &gReportGuid, kStored, gReportLength * sizeof(CHAR16), gReport);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut = SystemTable->ConOut;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn = SystemTable->ConIn;
  gRt = SystemTable->RuntimeServices;
  Probe Say(SystemTable);
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  if (Is(Name, u"execute")) {
    EFI_SHELL_PROTOCOL* Shell = nullptr;
    Bs->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID**)&Shell);
    CHAR16 Child[] = u"exitboot.efi";
    EFI_STATUS ChildStatus = EFI_SUCCESS;
    Say.Text(u"Execute returned ").Hex0x(Shell->Execute(&ImageHandle, Child, nullptr, &ChildStatus)).End();
    return EFI_SUCCESS;
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL* Gop = nullptr;
  Bs->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID**)&Gop);

  EFI_EVENT Event = nullptr;
  Bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Count, &gExitNotified, &Event);
  Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &gGroupNotified, &gEfiEventExitBootServicesGuid, &Event);
  Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &gBeforeNotified, &gEfiEventBeforeExitBootServicesGuid,
                    &Event);
  Bs->CreateEvent(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, Convert, &gVirtualNotified, &Event);
  UINT8 One = 1;
  gRt->SetVariable((CHAR16*)u"BootOnly", &gReportGuid, kBootOnly, 1, &One);
  gRt->SetVariable((CHAR16*)u"Runtime", &gReportGuid, kRuntime, 1, &One);
  Say.Step(u"virtual map before",
           gRt->SetVirtualAddressMap(0, sizeof(EFI_MEMORY_DESCRIPTOR), EFI_MEMORY_DESCRIPTOR_VERSION, nullptr))
      .End();

  UINTN Stale = 0;
  ReadMap(Bs, &Stale);
  EFI_PHYSICAL_ADDRESS Page = 0;
  Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &Page);
  Say.Step(u"stale key", Bs->ExitBootServices(ImageHandle, Stale))
      .Text(u" before ")
      .Hex(gBeforeNotified)
      .Text(u" exit ")
      .Hex(gExitNotified)
      .End();
  UINTN Key = 0;
  Say.Step(u"map", ReadMap(Bs, &Key)).End();
  MakeVirtualMap();
  Say.Text(u"exiting").End();
  const EFI_STATUS Exited = Bs->ExitBootServices(ImageHandle, Key);
  Report(SystemTable, Exited);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {};
  if (Is(Name, u"pool")) {
    VOID* Buffer = nullptr;
    Bs->AllocatePool(EfiLoaderData, 16, &Buffer);
  } else if (Is(Name, u"conout")) {
    ConOut->OutputString(ConOut, (CHAR16*)u"after\r\n");
  } else if (Is(Name, u"conin")) {
    EFI_INPUT_KEY Read;
    ConIn->ReadKeyStroke(ConIn, &Read);
  } else if (Is(Name, u"gop")) {
    Gop->Blt(Gop, &Black, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0);
  }
  return EFI_SUCCESS;
}
