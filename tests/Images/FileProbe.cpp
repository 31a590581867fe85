// Works through EFI_FILE_PROTOCOL on its own volume and reports each status
// and what came back, one line per step; a step whose file could not be
// opened reports "-". The test's volume holds Data\Hello.txt ("hello, volume"),
// Data\b.bin, a link "inside" to Data/Hello.txt and links "outside" and
// "absolute" that lead out of the volume. The scenario "edges" works through
// the corners instead, on a volume that also holds A.txt ("aaa"), B.txt
// ("bbb"), a read-only RO.txt, a FIFO "fifo", a socket "sock" and the link
// chains c8 (eight links to Data/Hello.txt) and c9 (nine).
#include "Probe.h"
#include "Scenario.h"

#include <Guid/FileInfo.h>
#include <Guid/FileSystemInfo.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

// Opens the volume the image was loaded from and works through reading, writing, renaming,
// directories, links and volume information, printing a line for each step. FileProbe wraps the
// protocol calls and passes a null handle on as a skipped step, so one failed open does not end
// the run. The steps depend on order: later ones use the files, positions and buffer contents that
// earlier ones left. The root handle is given up near the end and the volume is opened anew for
// the last group.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// UEFI accepts the create bit only together with read and write.
constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;
// SetPosition takes this value to mean the end of the file, not an offset.
constexpr UINT64 kEnd = 0xFFFFFFFFFFFFFFFFULL;

class FileProbe {
 public:
  FileProbe(Probe& Out, EFI_FILE_PROTOCOL* Root) : Out(Out), Root(Root) {}

  EFI_FILE_PROTOCOL* Open(const CHAR16* Name, UINT64 Mode, UINT64 Attributes = 0, EFI_FILE_PROTOCOL* From = nullptr) {
    EFI_FILE_PROTOCOL* File = nullptr;
    if (From == nullptr) From = Root;
    const EFI_STATUS Status = From->Open(From, &File, (CHAR16*)Name, Mode, Attributes);
    Out.Text(u"Open ").Step(Name, Status).End();
    return EFI_ERROR(Status) ? nullptr : File;
  }

  bool Skipped(const CHAR16* Label, EFI_FILE_PROTOCOL* File) {
    if (File != nullptr) return false;
    Out.Text(Label).Text(u" -").End();
    return true;
  }

  void Read(const CHAR16* Label, EFI_FILE_PROTOCOL* File) {
    if (Skipped(Label, File)) return;
    UINT8 Bytes[64];
    UINTN Size = sizeof Bytes;
    const EFI_STATUS Status = File->Read(File, &Size, Bytes);
    Out.Step(Label, Status).Space().Hex(Size).Space().Ascii(Bytes, EFI_ERROR(Status) ? 0 : Size).End();
  }

  void Write(const CHAR16* Label, EFI_FILE_PROTOCOL* File, const char* Text, UINTN Size) {
    if (Skipped(Label, File)) return;
    const EFI_STATUS Status = File->Write(File, &Size, (VOID*)Text);
    Out.Step(Label, Status).Space().Hex(Size).End();
  }

  void Position(const CHAR16* Label, EFI_FILE_PROTOCOL* File, UINT64 Position) {
    if (Skipped(Label, File)) return;
    UINT64 At = 0;
    Out.Step(Label, File->SetPosition(File, Position)).Text(u" GetPosition ");
    Out.Status(File->GetPosition(File, &At)).Space().Hex(At).End();
  }

  // GetInfo(EFI_FILE_INFO) with no room first, then with room.
  EFI_FILE_INFO* Info(const CHAR16* Label, EFI_FILE_PROTOCOL* File) {
    if (Skipped(Label, File)) return nullptr;
    UINTN Size = 0;
    Out.Step(Label, File->GetInfo(File, &gEfiFileInfoGuid, &Size, nullptr)).Space().Hex(Size);
    Size = sizeof Buffer;
    const EFI_STATUS Status = File->GetInfo(File, &gEfiFileInfoGuid, &Size, Buffer);
    Out.Space().Status(Status);
    if (EFI_ERROR(Status)) {
      Out.End();
      return nullptr;
    }
    EFI_FILE_INFO* Info = (EFI_FILE_INFO*)Buffer;
    Out.Text(u" size ").Hex(Info->FileSize).Text(u" attr ").Hex(Info->Attribute).Text(u" name ").Text(Info->FileName);
    const EFI_TIME& Time = Info->ModificationTime;
    Out.Text(u" zone ").Hex((UINT16)Time.TimeZone).End();
    return Info;
  }

  void SetInfo(const CHAR16* Label, EFI_FILE_PROTOCOL* File, EFI_FILE_INFO* Info) {
    if (Skipped(Label, File)) return;
    Out.Step(Label, File->SetInfo(File, &gEfiFileInfoGuid, Info->Size, Info)).End();
  }

  void Delete(const CHAR16* Label, EFI_FILE_PROTOCOL* File) {
    if (Skipped(Label, File)) return;
    Out.Step(Label, File->Delete(File)).End();
  }

  void Close(EFI_FILE_PROTOCOL* File) {
    if (File != nullptr) File->Close(File);
  }

  void List(EFI_FILE_PROTOCOL* Directory) {
    if (Skipped(u"List", Directory)) return;
    UINTN Size = 0;
    Out.Step(u"List no room", Directory->Read(Directory, &Size, Buffer)).Space().Hex(Size).End();
    for (int Count = 0; Count < 16; ++Count) {
      Size = sizeof Buffer;
      const EFI_STATUS Status = Directory->Read(Directory, &Size, Buffer);
      if (EFI_ERROR(Status) || Size == 0) {
        Out.Step(u"List end", Status).Space().Hex(Size).End();
        return;
      }
      const EFI_FILE_INFO* Info = (const EFI_FILE_INFO*)Buffer;
      Out.Text(u"Entry ").Text(Info->FileName).Text(u" attr ").Hex(Info->Attribute).Text(u" size ").Hex(Info->Size);
      Out.End();
    }
  }

  UINT64 Buffer[64];

 private:
  Probe& Out;
  EFI_FILE_PROTOCOL* Root;
};

void Rename(EFI_FILE_INFO* Info, const CHAR16* Name) {
  UINTN Length = 0;
  while (Name[Length] != 0) {
    Info->FileName[Length] = Name[Length];
    ++Length;
  }
  Info->FileName[Length] = 0;
  Info->Size = SIZE_OF_EFI_FILE_INFO + (Length + 1) * sizeof(CHAR16);
}

void Volume(Probe& Out, EFI_FILE_PROTOCOL* Root, FileProbe& Files) {
  UINTN Size = sizeof Files.Buffer;
  EFI_STATUS Status = Root->GetInfo(Root, &gEfiFileSystemInfoGuid, &Size, Files.Buffer);
  const EFI_FILE_SYSTEM_INFO* System = (const EFI_FILE_SYSTEM_INFO*)Files.Buffer;
  Out.Step(u"FileSystemInfo", Status).Text(u" ReadOnly ").Hex(System->ReadOnly).Text(u" blocks ");
  Out.Hex(System->BlockSize != 0 && System->VolumeSize >= System->FreeSpace).Text(u" label ");
  Out.Text(System->VolumeLabel).End();

  CHAR16 Label[] = u"PROBE";
  Status = Root->SetInfo(Root, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof Label, Label);
  Out.Step(u"SetInfo VolumeLabel", Status).End();
  Size = 0;
  Status = Root->GetInfo(Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, nullptr);
  Out.Step(u"VolumeLabel no room", Status).Space().Hex(Size).End();
  Size = sizeof Files.Buffer;
  Status = Root->GetInfo(Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, Files.Buffer);
  Out.Step(u"VolumeLabel", Status).Space().Text((const CHAR16*)Files.Buffer).End();

  EFI_GUID Unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  Size = sizeof Files.Buffer;
  Out.Step(u"GetInfo unknown", Root->GetInfo(Root, &Unknown, &Size, Files.Buffer)).End();
}

// Opens from a file handle, handles after Delete, attributes SetInfo may not
// change, link chains at the limit, names that are host paths, renames onto
// another file, and files no image may open as it asks.
void Edges(Probe& Out, FileProbe& Files) {
  EFI_FILE_PROTOCOL* Hello = Files.Open(u"\\Data\\Hello.txt", kRead);
  // A name is taken from the directory that holds a file handle.
  Files.Read(u"Read sibling", Files.Open(u"Hello.txt", kRead, 0, Hello));
  Files.Open(u"Hello.txt\\b.bin", kRead, 0, Hello);

  EFI_FILE_PROTOCOL* Gone = Files.Open(u"\\Gone.txt", kCreate);
  Files.Delete(u"Delete", Gone);
  if (Gone != nullptr) Out.Step(u"Close after Delete", Gone->Close(Gone)).End();
  Files.Open(u"\\Gone.txt", kRead);

  EFI_FILE_PROTOCOL* Writable = Files.Open(u"\\A.txt", kReadWrite);
  EFI_FILE_INFO* Info = Files.Info(u"Info", Writable);
  if (Info != nullptr) {
    Info->Attribute |= EFI_FILE_DIRECTORY;
    Files.SetInfo(u"SetInfo file to directory", Writable, Info);
    Info->Attribute &= ~(UINT64)EFI_FILE_DIRECTORY;
    Rename(Info, u"B.txt");
    Files.SetInfo(u"SetInfo rename onto B.txt", Writable, Info);
    Rename(Info, u"b.TXT");
    Files.SetInfo(u"SetInfo rename onto b.TXT", Writable, Info);
  }
  Files.Close(Writable);
  EFI_FILE_PROTOCOL* Data = Files.Open(u"\\Data", kReadWrite);
  Info = Files.Info(u"Info", Data);
  if (Info != nullptr) {
    Info->Attribute &= ~(UINT64)EFI_FILE_DIRECTORY;
    Files.SetInfo(u"SetInfo directory to file", Data, Info);
  }
  Files.Close(Data);

  Files.Read(u"Read through 8 links", Files.Open(u"\\c8", kRead));
  Files.Open(u"\\c9", kRead);

  // '/' is no separator in a UEFI path: these name nothing on the volume.
  Files.Open(u"Data/Hello.txt", kRead);
  Files.Open(u"../secret.txt", kRead);
  Files.Open(u"Data/../../secret.txt", kRead);
  Files.Open(u"\\Data\\..\\../secret.txt", kRead);

  Files.Open(u"\\RO.txt", kReadWrite);
  Files.Read(u"Read read-only", Files.Open(u"\\RO.txt", kRead));
  Files.Open(u"\\fifo", kRead);
  Files.Open(u"\\fifo", kReadWrite);
  Files.Open(u"\\sock", kRead);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Out(SystemTable);
  EFI_BOOT_SERVICES* Boot = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* FileSystem = nullptr;
  EFI_FILE_PROTOCOL* Root = nullptr;
  Boot->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Image);
  EFI_STATUS Status = Boot->HandleProtocol(Image->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID**)&FileSystem);
  if (!EFI_ERROR(Status)) Status = FileSystem->OpenVolume(FileSystem, &Root);
  Out.Step(u"OpenVolume", Status).End();
  if (EFI_ERROR(Status)) return Status;
  FileProbe Files(Out, Root);
  if (Is(Scenario(ImageHandle, SystemTable), u"edges")) {
    Edges(Out, Files);
    return EFI_SUCCESS;
  }

  // Reading, positions and what a read-only handle refuses.
  EFI_FILE_PROTOCOL* Hello = Files.Open(u"\\DATA\\hello.TXT", kRead);
  Files.Read(u"Read", Hello);
  Files.Read(u"Read at end", Hello);
  EFI_FILE_INFO* Info = Files.Info(u"Info", Hello);
  Files.Position(u"SetPosition end", Hello, kEnd);
  Files.Position(u"SetPosition past end", Hello, 0x100);
  Files.Read(u"Read past end", Hello);
  Files.Write(u"Write read handle", Hello, "x", 1);
  if (Info != nullptr) Rename(Info, u"Other.txt");
  if (Info != nullptr) Files.SetInfo(u"SetInfo read handle", Hello, Info);
  Files.Delete(u"Delete read handle", Hello);
  Files.Open(u"\\Data\\Hello.txt", EFI_FILE_MODE_WRITE);

  // A new file: written, extended at the end, read back, renamed, cut, re-dated.
  EFI_FILE_PROTOCOL* Created = Files.Open(u"\\Data\\New.txt", kCreate);
  Files.Write(u"Write", Created, "abc", 3);
  Files.Position(u"SetPosition end", Created, kEnd);
  Files.Write(u"Write at end", Created, "de", 2);
  Files.Position(u"SetPosition start", Created, 0);
  if (Created != nullptr) Out.Step(u"Flush", Created->Flush(Created)).End();
  Files.Close(Created);
  EFI_FILE_PROTOCOL* Again = Files.Open(u"\\data\\new.TXT", kReadWrite);
  Files.Read(u"Read", Again);
  Info = Files.Info(u"Info", Again);
  if (Info != nullptr) {
    Rename(Info, u"Renamed.txt");
    Info->FileSize = 2;
    Info->ModificationTime = EFI_TIME{2024, 2, 29, 12, 34, 56, 0, 0, 0, 0, 0};
    Files.SetInfo(u"SetInfo", Again, Info);
    Info = Files.Info(u"Info", Again);
    const EFI_TIME& Time = Info->ModificationTime;
    Out.Text(u"Time ").Hex(Time.Year).Space().Hex(Time.Month).Space().Hex(Time.Day).Space().Hex(Time.Hour);
    Out.Space().Hex(Time.Minute).Space().Hex(Time.Second).End();
  }
  Files.Close(Again);

  // A directory: its entries, opening from it, positions.
  EFI_FILE_PROTOCOL* Data = Files.Open(u"\\Data", kRead);
  Files.List(Data);
  if (Data != nullptr) {
    Out.Step(u"SetPosition 1", Data->SetPosition(Data, 1)).End();
    Out.Step(u"SetPosition 0", Data->SetPosition(Data, 0)).End();
    UINTN Size = sizeof Files.Buffer;
    Out.Step(u"Read again", Data->Read(Data, &Size, Files.Buffer)).Space();
    Out.Text(((const EFI_FILE_INFO*)Files.Buffer)->FileName).End();
    UINT64 At = 0;
    Out.Step(u"GetPosition", Data->GetPosition(Data, &At)).End();
  }
  Files.Read(u"Read relative", Files.Open(u"Hello.txt", kRead, 0, Data));
  Files.Read(u"Read via ..", Files.Open(u"..\\inside", kRead, 0, Data));

  // Ways out of the volume.
  Files.Open(u"\\..\\secret.txt", kRead);
  Files.Open(u"\\Data\\..\\..\\secret.txt", kRead);
  Files.Open(u"\\outside", kRead);
  Files.Open(u"\\absolute", kRead);
  Files.Read(u"Read inside", Files.Open(u"\\inside", kRead));

  // A directory made, filled and removed; what cannot be removed.
  EFI_FILE_PROTOCOL* Made = Files.Open(u"\\Made", kCreate, EFI_FILE_DIRECTORY);
  Files.Info(u"Info", Made);
  Files.Delete(u"Delete x.txt", Files.Open(u"x.txt", kCreate, 0, Made));
  Files.Delete(u"Delete Made", Made);
  Files.Open(u"\\Bad?Name", kCreate);
  Files.Open(u"\\Made\\y.txt", kCreate);
  Out.Step(u"Open bad attributes", Root->Open(Root, &Made, (CHAR16*)u"\\z", kCreate, 0x40)).End();
  Files.Delete(u"Delete root", Root);

  EFI_FILE_PROTOCOL* Volume2 = nullptr;
  FileSystem->OpenVolume(FileSystem, &Volume2);
  Volume(Out, Volume2, Files);
  return EFI_SUCCESS;
}
