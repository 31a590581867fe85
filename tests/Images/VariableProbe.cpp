// Works through the variable and time services and reports each status and
// what came back. It first says whether ProbeKeep (non-volatile) and
// ProbeGone (volatile) exist, and sets both at its end, so that a second run
// shows what lasts from one command line or boot to the next.
#include "Probe.h"

#include <Guid/GlobalVariable.h>

namespace {

// kNv combines bits 1, 2 and 4 into 7. UEFI accepts runtime access only together with boot-service
// access, so both are present here.
constexpr UINT32 kNv = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
EFI_GUID gProbeGuid = {0x5A17E2C4, 0x0B3D, 0x4C8E, {0x91, 0x6F, 0x2D, 0x84, 0x3B, 0x70, 0xA5, 0x1E}};

void Get(Probe& Out, EFI_RUNTIME_SERVICES* Runtime, const CHAR16* Name, EFI_GUID* Vendor) {
  UINT8 Data[64];
  UINT32 Attributes = 0;
  UINTN Size = 0;
  EFI_STATUS Status = Runtime->GetVariable((CHAR16*)Name, Vendor, &Attributes, &Size, Data);
  Out.Text(u"Get ").Text(Name).Text(u" no room ").Status(Status).Space().Hex(Size);
  Size = sizeof Data;
  Attributes = 0;
  Status = Runtime->GetVariable((CHAR16*)Name, Vendor, &Attributes, &Size, Data);
  Out.Space().Status(Status);
  if (!EFI_ERROR(Status)) Out.Text(u" attr ").Hex(Attributes).Text(u" size ").Hex(Size).Space().Ascii(Data, Size);
  Out.End();
}

void Set(Probe& Out, EFI_RUNTIME_SERVICES* Runtime, const CHAR16* Label, const CHAR16* Name, UINT32 Attributes,
         const char* Data, UINTN Size) {
  Out.Step(Label, Runtime->SetVariable((CHAR16*)Name, &gProbeGuid, Attributes, Size, (VOID*)Data)).End();
}

bool SameGuid(const EFI_GUID& A, const EFI_GUID& B) {
  const UINT8* Left = (const UINT8*)&A;
  const UINT8* Right = (const UINT8*)&B;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (Left[Index] != Right[Index]) return false;
  }
  return true;
}

// Every variable's name, with "global" or "probe" for the vendors it knows.
void List(Probe& Out, EFI_RUNTIME_SERVICES* Runtime) {
  CHAR16 Name[64] = {0};
  EFI_GUID Vendor = {};
  UINTN Size = 2;
  EFI_STATUS Status = EFI_SUCCESS;
  // One line per name, so that a line never holds more than Probe keeps.
  Out.Text(u"Names").End();
  for (int Count = 0; Count < 64; ++Count) {
    Size = sizeof Name;
    Status = Runtime->GetNextVariableName(&Size, Name, &Vendor);
    if (EFI_ERROR(Status)) break;
    Out.Text(SameGuid(Vendor, gEfiGlobalVariableGuid) ? u"  global:"
             : SameGuid(Vendor, gProbeGuid)           ? u"  probe:"
                                                      : u"  other:");
    Out.Text(Name).End();
  }
  Out.Text(u"Names end ").Status(Status).End();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) ImageHandle;
  Probe Out(SystemTable);
  EFI_RUNTIME_SERVICES* Runtime = SystemTable->RuntimeServices;
  Get(Out, Runtime, u"ProbeKeep", &gProbeGuid);
  Get(Out, Runtime, u"ProbeGone", &gProbeGuid);
  Get(Out, Runtime, u"PlatformLang", &gEfiGlobalVariableGuid);
  Get(Out, Runtime, u"Lang", &gEfiGlobalVariableGuid);
  Get(Out, Runtime, u"PlatformLangCodes", &gEfiGlobalVariableGuid);
  Get(Out, Runtime, u"BootOrder", &gEfiGlobalVariableGuid);
  Get(Out, Runtime, u"Missing", &gEfiGlobalVariableGuid);

  Set(Out, Runtime, u"Set", u"ProbeVar", kNv, "abc", 3);
  Get(Out, Runtime, u"ProbeVar", &gProbeGuid);
  Set(Out, Runtime, u"Set other attributes", u"ProbeVar", kVolatile, "x", 1);
  Set(Out, Runtime, u"Append", u"ProbeVar", kNv | EFI_VARIABLE_APPEND_WRITE, "de", 2);
  Set(Out, Runtime, u"Append nothing", u"ProbeVar", kNv | EFI_VARIABLE_APPEND_WRITE, "", 0);
  Get(Out, Runtime, u"ProbeVar", &gProbeGuid);
  Set(Out, Runtime, u"Runtime without boot", u"ProbeNew", EFI_VARIABLE_RUNTIME_ACCESS, "x", 1);
  Set(Out, Runtime, u"Authenticated", u"ProbeNew", kNv | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "x", 1);
  Set(Out, Runtime, u"Unknown attribute", u"ProbeNew", kNv | 0x100, "x", 1);
  Set(Out, Runtime, u"Empty name", u"", kNv, "x", 1);
  Set(Out, Runtime, u"No data pointer", u"ProbeNew", kNv, nullptr, 1);
  Out.Step(u"Set read-only", Runtime->SetVariable((CHAR16*)u"PlatformLangCodes", &gEfiGlobalVariableGuid,
                                                  kVolatile | EFI_VARIABLE_RUNTIME_ACCESS, 3, (VOID*)"de"))
      .End();
  static char Big[40000];
  Set(Out, Runtime, u"Too big", u"ProbeBig", kNv, Big, sizeof Big);

  List(Out, Runtime);
  CHAR16 Name[16] = u"ProbeVar";
  EFI_GUID Vendor = gProbeGuid;
  UINTN Size = sizeof Name;
  EFI_STATUS Status = Runtime->GetNextVariableName(&Size, Name, &Vendor);
  Out.Step(u"Next after ProbeVar", Status).Space().Hex(Size).End();
  CHAR16 Unknown[] = u"NoSuchName";
  Size = sizeof Unknown;
  Out.Step(u"Next after unknown", Runtime->GetNextVariableName(&Size, Unknown, &Vendor)).End();
  CHAR16 Empty[4] = {0};
  Size = 2;
  Status = Runtime->GetNextVariableName(&Size, Empty, &Vendor);
  Out.Step(u"First no room", Status).Space().Hex(Size).End();
  Size = 0;
  Out.Step(u"Next in 0 bytes", Runtime->GetNextVariableName(&Size, Empty, &Vendor)).End();

  UINT64 Maximum = 0, Remaining = 0, Largest = 0;
  Status = Runtime->QueryVariableInfo(kNv, &Maximum, &Remaining, &Largest);
  Out.Step(u"QueryVariableInfo", Status).Text(u" max ").Hex(Maximum).Text(u" used ").Hex(Maximum - Remaining);
  Out.Text(u" largest ").Hex(Largest).End();
  Out.Step(u"QueryVariableInfo none", Runtime->QueryVariableInfo(0, &Maximum, &Remaining, &Largest)).End();

  Set(Out, Runtime, u"Delete", u"ProbeVar", kNv, "", 0);
  Get(Out, Runtime, u"ProbeVar", &gProbeGuid);
  Set(Out, Runtime, u"Delete again", u"ProbeVar", kNv, "", 0);

  EFI_TIME Time;
  EFI_TIME_CAPABILITIES Capabilities = {};
  Status = Runtime->GetTime(&Time, &Capabilities);
  Out.Step(u"GetTime", Status).Text(u" after 2024 ").Hex(Time.Year >= 2024).Text(u" zone ").Hex((UINT16)Time.TimeZone);
  Out.Text(u" accuracy ").Hex(Capabilities.Accuracy).Text(u" resolution ").Hex(Capabilities.Resolution != 0);
  Out.Text(u" zero ").Hex(Capabilities.SetsToZero).End();
  Out.Step(u"GetTime null", Runtime->GetTime(nullptr, nullptr)).End();
  EFI_TIME Set2030 = {2030, 1, 2, 3, 4, 5, 0, 0, 60, EFI_TIME_ADJUST_DAYLIGHT, 0};
  Out.Step(u"SetTime", Runtime->SetTime(&Set2030)).End();
  Status = Runtime->GetTime(&Time, nullptr);
  Out.Step(u"GetTime", Status).Space().Hex(Time.Year).Space().Hex(Time.Month).Space().Hex(Time.Day).Space();
  Out.Hex(Time.Hour)
      .Space()
      .Hex(Time.Minute)
      .Text(u" zone ")
      .Hex(Time.TimeZone)
      .Text(u" daylight ")
      .Hex(Time.Daylight)
      .End();
  EFI_TIME Bad = {2030, 2, 30, 0, 0, 0, 0, 0, 0, 0, 0};
  Out.Step(u"SetTime February 30", Runtime->SetTime(&Bad)).End();

  Set(Out, Runtime, u"Keep", u"ProbeKeep", kNv, "kept", 4);
  Set(Out, Runtime, u"Gone", u"ProbeGone", kVolatile, "gone", 4);
  return EFI_SUCCESS;
}
