// LoadImage, StartImage, UnloadImage and Exit of a loaded image, one line per
// check. Loaded with the load options "child", it tries to start itself
// again, then ends itself through Exit with EFI_NOT_READY and the exit data "bye".
#include "Probe.h"

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

EFI_BOOT_SERVICES* gBs;
// Serves as both the options the parent hands over and the text the child looks for. Each loaded
// copy has its own array, so the match is by content, not address.
CHAR16 gChild[] = u"child";
// FilePath builds each path here, so a result lasts only until the next call. The volume's nodes,
// the name node and the end node must fit together.
UINT8 gPath[512];
UINT8 gImage[65536];

// Callers dereference the result at once, so Handle must belong to a loaded image.
EFI_LOADED_IMAGE_PROTOCOL* Loaded(EFI_HANDLE Handle) {
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  gBs->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid, (VOID**)&Image);
  return Image;
}

// Stops at the first difference or at the end of A. The last comparison then rejects a mere
// prefix: "ab" against "abc" compares 0 with 'c'.
bool Same(const CHAR16* A, const CHAR16* B) {
  while (*A != 0 && *A == *B) {
    ++A;
    ++B;
  }
  return *A == *B;
}

// The volume's device path, then a file-path node for `Name`, then the end.
EFI_DEVICE_PATH_PROTOCOL* FilePath(EFI_HANDLE Device, const CHAR16* Name) {
  UINT8* Volume = nullptr;
  gBs->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, (VOID**)&Volume);
  // Each node keeps its length in bytes 2 and 3, low byte first, so the walk hops from node to
  // node. At ends as the number of bytes before the end node, which is left out of the copy so
  // that another node can follow.
  UINTN At = 0;
  while (Volume[At] != END_DEVICE_PATH_TYPE) At += Volume[At + 2] | (Volume[At + 3] << 8);
  for (UINTN Index = 0; Index < At; ++Index) gPath[Index] = Volume[Index];
  UINTN Units = 0;
  while (Name[Units] != 0) ++Units;
  // Four header bytes, then the name with its terminator: "\loadstart.efi" has 14 units, giving 4
  // + 15 * 2 = 34.
  const UINTN Length = 4 + (Units + 1) * 2;
  gPath[At] = MEDIA_DEVICE_PATH;
  gPath[At + 1] = MEDIA_FILEPATH_DP;
  gPath[At + 2] = (UINT8)Length;
  gPath[At + 3] = (UINT8)(Length >> 8);
  // Runs up to and including Units to copy the terminator. Writing single bytes avoids a 16-bit
  // store at an address that may be odd.
  for (UINTN Index = 0; Index <= Units; ++Index) {
    gPath[At + 4 + 2 * Index] = (UINT8)Name[Index];
    gPath[At + 5 + 2 * Index] = (UINT8)(Name[Index] >> 8);
  }
  const UINTN End = At + Length;
  gPath[End] = END_DEVICE_PATH_TYPE;
  gPath[End + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  gPath[End + 2] = 4;
  gPath[End + 3] = 0;
  return (EFI_DEVICE_PATH_PROTOCOL*)gPath;
}

// The whole file into gImage; its size, or 0.
UINTN ReadFile(EFI_HANDLE Device, CHAR16* Name) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* FileSystem = nullptr;
  EFI_FILE_PROTOCOL* Root = nullptr;
  EFI_FILE_PROTOCOL* File = nullptr;
  // The order matters: each call works through the pointer the previous one filled in, and the ||
  // chain stops at the first failure.
  if (gBs->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, (VOID**)&FileSystem) != EFI_SUCCESS ||
      FileSystem->OpenVolume(FileSystem, &Root) != EFI_SUCCESS ||
      Root->Open(Root, &File, Name, EFI_FILE_MODE_READ, 0) != EFI_SUCCESS) {
    return 0;
  }
  // Goes in as the buffer's capacity and comes back as the number of bytes read.
  UINTN Size = sizeof(gImage);
  if (File->Read(File, &Size, gImage) != EFI_SUCCESS) Size = 0;
  File->Close(File);
  Root->Close(Root);
  return Size;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gBs = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* Own = Loaded(ImageHandle);
  // Picks the role. Without this branch a started copy would follow the parent's path and load yet
  // another copy. The size, 12 bytes with the terminator, is checked before Same reads the text.
  if (Own->LoadOptions != nullptr && Own->LoadOptionsSize == sizeof(gChild) &&
      Same((CHAR16*)Own->LoadOptions, gChild)) {
    Probe(SystemTable)
        .Text(u"  the child's StartImage of itself ")
        .Hex0x(gBs->StartImage(ImageHandle, nullptr, nullptr))
        .End();
    static const CHAR16 kBye[] = u"bye";
    CHAR16* Data = nullptr;
    // Exit data has to be pool memory because whoever called StartImage frees it, as the parent
    // does below with FreePool.
    gBs->AllocatePool(EfiBootServicesData, sizeof(kBye), (VOID**)&Data);
    for (UINTN Index = 0; Index < 4; ++Index) Data[Index] = kBye[Index];
    gBs->Exit(ImageHandle, EFI_NOT_READY, sizeof(kBye), Data);
    // Reached only if Exit returns, that is, if it refused.
    return EFI_LOAD_ERROR;
  }
  Probe Say(SystemTable);
  EFI_HANDLE Device = Own->DeviceHandle;

  EFI_HANDLE Child = nullptr;
  Say.Text(u"LoadImage(FS0:\\loadstart.efi) ")
      .Hex0x(gBs->LoadImage(FALSE, ImageHandle, FilePath(Device, u"\\loadstart.efi"), nullptr, 0, &Child))
      .End();
  EFI_LOADED_IMAGE_PROTOCOL* Image = Loaded(Child);
  const EFI_DEVICE_PATH_PROTOCOL* File = Image->FilePath;
  // The loaded image's path is expected to start at the file node, without the volume's nodes.
  // File + 1 skips the node header to reach the name.
  Say.Text(u"  parent, device, file node, code type ")
      .Yes(Image->ParentHandle == ImageHandle && Image->DeviceHandle == Device && File->Type == MEDIA_DEVICE_PATH &&
           File->SubType == MEDIA_FILEPATH_DP && Same((const CHAR16*)(File + 1), u"\\loadstart.efi") &&
           Image->ImageBase != nullptr && Image->ImageCodeType == EfiLoaderCode)
      .End();
  // Must be set between LoadImage and StartImage, since the child reads its options on entry.
  Image->LoadOptions = gChild;
  Image->LoadOptionsSize = sizeof(gChild);
  UINTN Size = 0;
  CHAR16* Data = nullptr;
  // The child's Exit supplies all three results: the status, Size (8 bytes for "bye" with its
  // terminator) and Data.
  Say.Text(u"StartImage ").Hex0x(gBs->StartImage(Child, &Size, &Data)).End();
  Say.Text(u"  exit data ").Dec(Size).Text(u" ").Text(Data != nullptr ? Data : u"(none)").End();
  Say.Text(u"  is pool memory ").Hex0x(gBs->FreePool(Data)).End();
  // The child has already exited, so this tries a handle whose image has ended.
  Say.Text(u"StartImage(ended) ").Hex0x(gBs->StartImage(Child, &Size, &Data)).End();

  CHAR16 Name[] = u"loadstart.efi";
  // These bytes stay in gImage and feed the later loads from memory.
  const UINTN Bytes = ReadFile(Device, Name);
  EFI_HANDLE FromBuffer = nullptr;
  Say.Text(u"LoadImage(SourceBuffer) ")
      .Hex0x(gBs->LoadImage(FALSE, ImageHandle, nullptr, gImage, Bytes, &FromBuffer))
      .End();
  Say.Text(u"  no device, no file path ")
      .Yes(Loaded(FromBuffer)->DeviceHandle == nullptr && Loaded(FromBuffer)->FilePath == nullptr)
      .End();
  Loaded(FromBuffer)->LoadOptions = gChild;
  Loaded(FromBuffer)->LoadOptionsSize = sizeof(gChild);
  // The child still exits with data here, so this covers a caller that passes nowhere to put it.
  Say.Text(u"StartImage(no exit data wanted) ").Hex0x(gBs->StartImage(FromBuffer, nullptr, nullptr)).End();

  EFI_HANDLE Unloaded = nullptr;
  gBs->LoadImage(FALSE, ImageHandle, nullptr, gImage, Bytes, &Unloaded);
  Say.Text(u"UnloadImage(loaded) ").Hex0x(gBs->UnloadImage(Unloaded)).End();
  Say.Text(u"UnloadImage(again) ").Hex0x(gBs->UnloadImage(Unloaded)).End();
  Say.Text(u"UnloadImage(this running image) ").Hex0x(gBs->UnloadImage(ImageHandle)).End();
  Say.Text(u"StartImage(this running image) ").Hex0x(gBs->StartImage(ImageHandle, nullptr, nullptr)).End();
  EFI_HANDLE Exited = nullptr;
  gBs->LoadImage(FALSE, ImageHandle, nullptr, gImage, Bytes, &Exited);
  // Exit on an image that never started should unload it and return to the caller. The StartImage
  // that follows shows whether the handle is gone.
  Say.Text(u"Exit(loaded, not started) ").Hex0x(gBs->Exit(Exited, EFI_ABORTED, 0, nullptr)).End();
  Say.Text(u"  unloaded it ").Hex0x(gBs->StartImage(Exited, nullptr, nullptr)).End();

  EFI_HANDLE Faulty = nullptr;
  gBs->LoadImage(FALSE, ImageHandle, FilePath(Device, u"\\nullwrite.efi"), nullptr, 0, &Faulty);
  // The checks below are printed only if StartImage comes back after the fault.
  Say.Text(u"StartImage(an image that faults) ").Hex0x(gBs->StartImage(Faulty, nullptr, nullptr)).End();

  EFI_HANDLE None = nullptr;
  Say.Text(u"LoadImage(no buffer, no path) ")
      .Hex0x(gBs->LoadImage(FALSE, ImageHandle, nullptr, nullptr, 0, &None))
      .End();
  Say.Text(u"LoadImage(a missing file) ")
      .Hex0x(gBs->LoadImage(FALSE, ImageHandle, FilePath(Device, u"\\absent.efi"), nullptr, 0, &None))
      .End();
  // gPath still holds the device path from the previous check, which serves as data that is no
  // image.
  Say.Text(u"LoadImage(not an image) ").Hex0x(gBs->LoadImage(FALSE, ImageHandle, nullptr, gPath, 16, &None)).End();
  // The NULL is the last argument, where the new handle would be stored, not the parent handle.
  Say.Text(u"LoadImage(ImageHandle NULL) ")
      .Hex0x(gBs->LoadImage(FALSE, ImageHandle, nullptr, gImage, Bytes, nullptr))
      .End();
  Say.Text(u"LoadImage(parent not an image) ")
      .Hex0x(gBs->LoadImage(FALSE, SystemTable->ConsoleOutHandle, nullptr, gImage, Bytes, &None))
      .End();
  Say.Text(u"StartImage(not an image) ").Hex0x(gBs->StartImage(SystemTable->ConsoleOutHandle, nullptr, nullptr)).End();
  return EFI_SUCCESS;
}
