// The global variables a real machine's firmware defines, as a boot manager
// or a key tool reads them: each one's attributes, size and data in hex, the
// secure boot keys absent; then the writes firmware refuses or takes: a
// read-only one, a key without authentication and with a broken one,
// OsIndications. Scenario "keys": the secure boot keys enrolled as a key
// tool does in setup mode, db and KEK first, the PK last, which ends it.
#include "Probe.h"
#include "Scenario.h"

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

const UINT32 kKey = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS |
                   EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
EFI_GUID gCertSha256 = {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
EFI_GUID gCertX509 = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
EFI_GUID gCertPkcs7 = {0x4AAFD29D, 0x68DF, 0x49EE, {0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7}};

void Put(UINT8* At, UINT64 Value, UINTN Width) {
  for (UINTN Index = 0; Index < Width; ++Index) At[Index] = (UINT8)(Value >> (8 * Index));
}
void PutGuid(UINT8* At, const EFI_GUID& Guid) {
  const UINT8* Bytes = (const UINT8*)&Guid;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) At[Index] = Bytes[Index];
}

// Count signatures of Type, each its owner and DataSize bytes; its size.
UINTN SignatureList(UINT8* Out, const EFI_GUID& Type, UINT32 Count, UINT32 DataSize) {
  const UINT32 Size = 28 + Count * (16 + DataSize);
  PutGuid(Out, Type);
  Put(Out + 16, Size, 4);
  Put(Out + 20, 0, 4);
  Put(Out + 24, 16 + DataSize, 4);
  for (UINT32 At = 28; At < Size; ++At) Out[At] = (UINT8)At;
  return Size;
}

// An authenticated write's data: a time stamp, an unsigned PKCS#7 certificate, then the list; its size.
UINTN Authenticated(UINT8* Out, const UINT8* List, UINTN Size, UINT16 Revision) {
  for (UINTN Index = 0; Index < 16; ++Index) Out[Index] = 0;
  Put(Out, 2027, 2);
  Out[2] = 1;
  Out[3] = 1;
  Put(Out + 16, 24, 4);
  Put(Out + 20, Revision, 2);
  Put(Out + 22, 0x0EF1, 2);
  PutGuid(Out + 24, gCertPkcs7);
  for (UINTN Index = 0; Index < Size; ++Index) Out[40 + Index] = List[Index];
  return 40 + Size;
}

// Writes List as the key Name, authenticated (or with a descriptor of another revision).
EFI_STATUS SetKey(const CHAR16* Name, EFI_GUID* Vendor, UINT32 Attributes, const UINT8* List, UINTN Size,
                  UINT16 Revision = 0x0200) {
  static UINT8 Data[512];
  const UINTN Written = Authenticated(Data, List, Size, Revision);
  return gRt->SetVariable((CHAR16*)Name, Vendor, Attributes, Written, Data);
}

void ShowSize(Probe& Say, const CHAR16* Name, EFI_GUID* Vendor) {
  UINT8 Data[512];
  UINTN Size = sizeof Data;
  UINT32 Attributes = 0;
  const EFI_STATUS Status = gRt->GetVariable((CHAR16*)Name, Vendor, &Attributes, &Size, Data);
  Say.Text(Name).Space().Status(Status);
  if (Status == EFI_SUCCESS) Say.Text(u" attr ").Hex(Attributes).Text(u" size ").Dec((UINT32)Size);
  Say.End();
}

void Keys(Probe& Say) {
  EFI_GUID* Global = &gEfiGlobalVariableGuid;
  UINT8 List[256];
  Show(Say, u"SetupMode", Global);
  UINTN Size = SignatureList(List, gCertSha256, 1, 32);
  Say.Step(u"Set db", SetKey(u"db", &gImageSecurityDatabase, kKey, List, Size)).End();
  ShowSize(Say, u"db", &gImageSecurityDatabase);
  Say.Step(u"Append db", SetKey(u"db", &gImageSecurityDatabase, kKey | EFI_VARIABLE_APPEND_WRITE, List, Size)).End();
  ShowSize(Say, u"db", &gImageSecurityDatabase);
  Size = SignatureList(List, gCertX509, 1, 48);
  Say.Step(u"Set KEK, a descriptor of another revision", SetKey(u"KEK", Global, kKey, List, Size, 0x0100)).End();
  Say.Step(u"Set KEK, a list past its data", SetKey(u"KEK", Global, kKey, List, Size - 1)).End();
  Say.Step(u"Set KEK without runtime access",
           SetKey(u"KEK", Global, kKey & ~EFI_VARIABLE_RUNTIME_ACCESS, List, Size))
      .End();
  Say.Step(u"Set KEK", SetKey(u"KEK", Global, kKey, List, Size)).End();
  Say.Step(u"Set PK, two signatures", SetKey(u"PK", Global, kKey, List, SignatureList(List, gCertX509, 2, 48)))
      .End();
  Say.Step(u"Set PK", SetKey(u"PK", Global, kKey, List, SignatureList(List, gCertX509, 1, 48))).End();
  ShowSize(Say, u"PK", Global);
  Show(Say, u"SetupMode", Global);
  Show(Say, u"SecureBoot", Global);
  Size = SignatureList(List, gCertSha256, 1, 32);
  Say.Step(u"Set db in user mode", SetKey(u"db", &gImageSecurityDatabase, kKey, List, Size)).End();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gRt = SystemTable->RuntimeServices;
  Probe Say(SystemTable);
  if (Is(Scenario(ImageHandle, SystemTable), u"keys")) {
    Keys(Say);
    return EFI_SUCCESS;
  }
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
