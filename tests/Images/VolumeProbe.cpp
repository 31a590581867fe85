// Reports what the shell handed this image about itself and its volume: the
// loaded image's fields, the device paths, the file system on DeviceHandle.
#include "Probe.h"

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) { return Node->Length[0] | (Node->Length[1] << 8); }

// Each node as Type/SubType/Length, a file path node with its text.
void ReportPath(Probe& Out, const CHAR16* Label, const EFI_DEVICE_PATH_PROTOCOL* Node) {
  Out.Text(Label);
  for (UINTN Count = 0; Node != nullptr && Count < 16; ++Count) {
    const UINTN Length = NodeLength(Node);
    Out.Space().Hex(Node->Type).Text(u"/").Hex(Node->SubType).Text(u"/").Hex(Length);
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP) {
      Out.Space().Text(((const FILEPATH_DEVICE_PATH*)Node)->PathName, (Length - 4) / 2);
    }
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_HARDDRIVE_DP) {
      const HARDDRIVE_DEVICE_PATH* Disk = (const HARDDRIVE_DEVICE_PATH*)Node;
      Out.Text(u" HD(").Hex(Disk->PartitionNumber).Text(u",").Hex(Disk->MBRType).Text(u",").Hex(Disk->SignatureType);
      Out.Text(u",").Hex(Disk->PartitionStart).Text(u")");
    }
    if (Node->Type == END_DEVICE_PATH_TYPE || Length < 4) break;
    Node = (const EFI_DEVICE_PATH_PROTOCOL*)((const UINT8*)Node + Length);
  }
  Out.End();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Out(SystemTable);
  EFI_BOOT_SERVICES* Boot = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  EFI_STATUS Status = Boot->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Image);
  Out.Step(u"LoadedImage", Status).End();
  if (EFI_ERROR(Status)) return Status;

  const UINTN Entry = (UINTN)&UefiMain;
  const UINTN Base = (UINTN)Image->ImageBase;
  Out.Text(u"Revision ").Hex(Image->Revision).End();
  Out.Text(u"ImageBase holds the entry ").Hex(Entry >= Base && Entry - Base < Image->ImageSize).End();
  Out.Text(u"ImageSize ").Hex(Image->ImageSize).End();
  Out.Text(u"ImageCodeType ").Hex(Image->ImageCodeType).Text(u" ImageDataType ").Hex(Image->ImageDataType).End();
  Out.Text(u"Unload ").Hex((UINTN)Image->Unload).End();
  Out.Text(u"SystemTable is ours ").Hex(Image->SystemTable == SystemTable).End();
  Out.Text(u"LoadOptions ").Hex(Image->LoadOptionsSize).Space();
  Out.Text((const CHAR16*)Image->LoadOptions, Image->LoadOptionsSize / 2).End();
  ReportPath(Out, u"FilePath", Image->FilePath);

  EFI_DEVICE_PATH_PROTOCOL* Device = nullptr;
  Status = Boot->HandleProtocol(Image->DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID**)&Device);
  Out.Step(u"DeviceHandle DevicePath", Status).End();
  if (!EFI_ERROR(Status)) ReportPath(Out, u"Device", Device);

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* FileSystem = nullptr;
  Status = Boot->HandleProtocol(Image->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID**)&FileSystem);
  Out.Step(u"DeviceHandle SimpleFileSystem", Status);
  if (!EFI_ERROR(Status)) Out.Text(u" Revision ").Hex(FileSystem->Revision);
  Out.End();

  EFI_DEVICE_PATH_PROTOCOL* Loaded = nullptr;
  Status = Boot->HandleProtocol(ImageHandle, &gEfiLoadedImageDevicePathProtocolGuid, (VOID**)&Loaded);
  Out.Step(u"LoadedImageDevicePath", Status).End();
  if (!EFI_ERROR(Status)) ReportPath(Out, u"Loaded", Loaded);
  return EFI_SUCCESS;
}
