// The global variables a real machine's firmware defines, as a boot manager
// or a key tool reads them: each one's attributes, size and data in hex, the
// secure boot keys absent; then the writes firmware refuses or takes: a
// read-only one, a key without authentication and with it, OsIndications.
#include "Probe.h"

#include <Guid/GlobalVariable.h>

namespace {

EFI_RUNTIME_SERVICES* gRt;
EFI_GUID gImageSecurityDatabase = {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};

void Show(Probe& Say, const CHAR16* Name, EFI_GUID* Vendor) {
  UINT8 Data[256];
  UINTN Size = sizeof Data;
  UINT32 Attributes = 0;
  const EFI_STATUS Status = gRt->GetVariable((CHAR16*)Name, Vendor, &Attributes, &Size, Data);
  Say.Text(Name).Space().Status(Status);
  if (Status == EFI_SUCCESS) {
    Say.Text(u" attr ").Hex(Attributes).Text(u" size ").Dec((UINT32)Size).Space();
    for (UINTN Index = 0; Index < Size; ++Index) {
      Say.Text(Data[Index] < 0x10 ? u"0" : u"").Hex(Data[Index]);
    }
  }
  Say.End();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (void)ImageHandle;
  gRt = SystemTable->RuntimeServices;
  Probe Say(SystemTable);
  static const CHAR16* const Names[] = {u"SecureBoot",
                                        u"SetupMode",
                                        u"AuditMode",
                                        u"DeployedMode",
                                        u"SignatureSupport",
                                        u"OsIndicationsSupported",
                                        u"OsIndications",
                                        u"BootOptionSupport",
                                        u"Timeout",
                                        u"ConIn",
                                        u"ConOut",
                                        u"ErrOut",
                                        u"ConInDev",
                                        u"ConOutDev",
                                        u"ErrOutDev",
                                        u"PK",
                                        u"KEK"};
  for (const CHAR16* Name : Names) Show(Say, Name, &gEfiGlobalVariableGuid);
  Show(Say, u"db", &gImageSecurityDatabase);
  Show(Say, u"dbx", &gImageSecurityDatabase);

  const UINT32 Global = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINT8 Zero = 0;
  Say.Step(u"Set SecureBoot", gRt->SetVariable((CHAR16*)u"SecureBoot", &gEfiGlobalVariableGuid,
                                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 1, &Zero))
      .End();
  Say.Step(u"Set PK plainly", gRt->SetVariable((CHAR16*)u"PK", &gEfiGlobalVariableGuid, Global, 1, &Zero)).End();
  Say.Step(u"Set PK authenticated",
           gRt->SetVariable((CHAR16*)u"PK", &gEfiGlobalVariableGuid,
                            Global | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 1, &Zero))
      .End();
  Say.Step(u"Set db plainly", gRt->SetVariable((CHAR16*)u"db", &gImageSecurityDatabase, Global, 1, &Zero)).End();
  UINT64 BootToFirmware = 1;
  Say.Step(u"Set OsIndications", gRt->SetVariable((CHAR16*)u"OsIndications", &gEfiGlobalVariableGuid, Global,
                                                  sizeof BootToFirmware, &BootToFirmware))
      .End();
  Show(Say, u"OsIndications", &gEfiGlobalVariableGuid);
  return EFI_SUCCESS;
}
