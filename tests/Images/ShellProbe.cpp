// Calls the members of EFI_SHELL_PROTOCOL (or, without it, of the 1.x
// EFI_SHELL_ENVIRONMENT2) that need no files and prints one line for each
// result, so that a test can compare the whole text. With the argument
// "streams" it uses its standard streams instead, with "files" the members on
// files (the 1.x FileMetaArg and FreeFileList without EFI_SHELL_PROTOCOL),
// with "refusals" what those members refuse, with "read-all" its StdIn to the
// end, with "run" and lines, Execute.
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

// Exercises the shell's protocols and prints statuses and values as plain text. UefiMain first
// offers the run to the stream, read-all and Execute probes, which look at the first argument and
// return FALSE when it is not theirs. Otherwise it picks a probe by the protocol it can locate,
// the 2.0 shell ahead of the 1.x environment, and by the argument. The calls within a probe build
// on one another: a variable, alias, file or list made by one is read, changed or removed by those
// after it, so their order is part of the expected text.
constexpr EFI_GUID kProbeGuid = {0x51A6C3E2, 0x0F4B, 0x4D8A, {0x9E, 0x11, 0x7C, 0x2D, 0x40, 0xB5, 0x6A, 0x93}};

// Makes a null string visible as the word NULL, so that a missing value and an empty one print
// differently.
const CHAR16* OrNull(const CHAR16* Text) { return Text != nullptr ? Text : u"NULL"; }
const CHAR16* Truth(BOOLEAN Value) { return Value ? u"TRUE" : u"FALSE"; }

// Print knows no number conversion: hexadecimal by hand.
const CHAR16* Hex(UINT32 Value) {
  // Static, so that the text outlives the call. The next call overwrites it, which is why two
  // numbers are printed with two Print calls. Its 11 units hold "0x", eight digits and the NUL.
  static CHAR16 Text[11];
  Text[0] = u'0';
  Text[1] = u'x';
  // Starting at one makes zero print as 0x0. The limit of eight is tested before the shift, which
  // keeps the shift below 32, the width of Value. For 0x1A3 the count goes 1, 2, 3 and stops
  // there, since nothing is left above the third digit.
  UINTN Digits = 1;
  while (Digits < 8 && (Value >> (4 * Digits)) != 0) ++Digits;
  for (UINTN Index = 0; Index < Digits; ++Index) {
    // The highest digit comes first: with three digits the shifts are 8, 4 and 0.
    Text[2 + Index] = u"0123456789ABCDEF"[(Value >> (4 * (Digits - 1 - Index))) & 0xF];
  }
  Text[2 + Digits] = u'\0';
  return Text;
}

// Compares byte by byte, which is exact because the 16 bytes of a GUID hold no padding.
BOOLEAN SameGuid(const EFI_GUID& A, const EFI_GUID& B) {
  const UINT8* X = reinterpret_cast<const UINT8*>(&A);
  const UINT8* Y = reinterpret_cast<const UINT8*>(&B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (X[Index] != Y[Index]) return FALSE;
  }
  return TRUE;
}

// Case matters here. The loop stops at the first difference or at the end of A, so the last
// comparison is true just when both strings end together: "run" against "run-bad" stops at NUL
// against '-', which gives FALSE.
BOOLEAN Equal(const CHAR16* A, const CHAR16* B) {
  while (*A != u'\0' && *A == *B) {
    ++A;
    ++B;
  }
  return *A == *B;
}

// A Text shorter than Prefix stops the loop at its own NUL, before anything past it is read. An
// empty Prefix matches whatever the text is.
BOOLEAN StartsWith(const CHAR16* Text, const CHAR16* Prefix) {
  while (*Prefix != u'\0' && *Text == *Prefix) {
    ++Text;
    ++Prefix;
  }
  return *Prefix == u'\0';
}

// Whether the list GetEnv(NULL) gives (names each ended by a NUL, the list by another) has Name.
BOOLEAN ListHas(const CHAR16* List, const CHAR16* Name) {
  // An empty entry is the NUL that closes the list. A null list is taken as having no names.
  for (const CHAR16* Entry = List; Entry != nullptr && *Entry != u'\0';) {
    if (Equal(Entry, Name)) return TRUE;
    while (*Entry != u'\0') ++Entry;
    // Steps over the name's own NUL, onto the next name or the closing NUL.
    ++Entry;
  }
  return FALSE;
}

// Restores little between its groups: the later lines show the variables, aliases and current
// directory as the earlier calls left them.
void ProbeShell(EFI_SHELL_PROTOCOL* Shell) {
  Print(u"Version %s", Hex(Shell->MajorVersion));
  Print(u".%s\n", Hex(Shell->MinorVersion));
  Print(u"GetEnv path: %s\n", OrNull(Shell->GetEnv(u"path")));
  Print(u"GetEnv lasterror: %s\n", OrNull(Shell->GetEnv(u"lasterror")));
  Print(u"GetEnv missing: %s\n", OrNull(Shell->GetEnv(u"missing")));
  Print(u"SetEnv probe: %r\n", Shell->SetEnv(u"probe", u"one two", FALSE));
  UINT32 Attributes = 0;
  // Asks in capitals for the variable set in lower case, so the line also shows how the shell
  // treats case. The attributes wait for a Print of their own, because Hex(Attributes) in this one
  // might be evaluated before GetEnvEx has stored them.
  Print(u"GetEnvEx PROBE: %s", OrNull(Shell->GetEnvEx(u"PROBE", &Attributes)));
  Print(u" attributes %s\n", Hex(Attributes));
  // Set again, a variable takes the volatility it is set with.
  Print(u"SetEnv probe volatile: %r", Shell->SetEnv(u"probe", u"one two", TRUE));
  Shell->GetEnvEx(u"probe", &Attributes);
  Print(u" attributes %s", Hex(Attributes));
  // Sets the same value as non-volatile again, so that the attributes can be seen to change in
  // both directions.
  Shell->SetEnv(u"probe", u"one two", FALSE);
  Shell->GetEnvEx(u"probe", &Attributes);
  Print(u" and back %s\n", Hex(Attributes));
  // With a null name GetEnv gives the list of names instead of a value.
  Print(u"GetEnv list has probe: %s\n", Truth(ListHas(Shell->GetEnv(nullptr), u"probe")));
  Print(u"SetEnv lasterror: %r\n", Shell->SetEnv(u"lasterror", u"0x1", TRUE));
  // An empty value asks the shell to delete the variable. The read after it shows whether it is
  // gone, and the second deletion what the shell says of a variable that no longer exists.
  Print(u"SetEnv probe empty: %r\n", Shell->SetEnv(u"probe", u"", TRUE));
  Print(u"GetEnv probe: %s\n", OrNull(Shell->GetEnv(u"probe")));
  Print(u"SetEnv probe empty again: %r\n", Shell->SetEnv(u"probe", u"", TRUE));

  BOOLEAN Volatile = FALSE;
  Print(u"GetAlias dir: %s\n", OrNull(Shell->GetAlias(u"dir", &Volatile)));
  Print(u"SetAlias ll: %r\n", Shell->SetAlias(u"ls", u"ll", FALSE, TRUE));
  // The same alias for another command, with Replace FALSE. The GetAlias that follows tells which
  // of the two commands the alias stands for now.
  Print(u"SetAlias ll again: %r\n", Shell->SetAlias(u"echo", u"ll", FALSE, TRUE));
  Print(u"GetAlias ll: %s", OrNull(Shell->GetAlias(u"ll", &Volatile)));
  Print(u" volatile %s\n", Truth(Volatile));
  // With a null second argument, the first names the alias to delete rather than a command.
  Print(u"SetAlias delete ll: %r\n", Shell->SetAlias(u"ll", nullptr, FALSE, TRUE));
  Print(u"GetAlias ll: %s\n", OrNull(Shell->GetAlias(u"ll", nullptr)));

  Print(u"GetCurDir: %s\n", OrNull(Shell->GetCurDir(nullptr)));
  Print(u"GetCurDir fs0: %s\n", OrNull(Shell->GetCurDir(u"fs0:")));
  Print(u"GetCurDir FS1: %s\n", OrNull(Shell->GetCurDir(u"FS1:")));
  // A relative change, from whatever directory the program was started in.
  Print(u"SetCurDir Sub: %r\n", Shell->SetCurDir(nullptr, u"Sub"));
  Print(u"GetCurDir: %s\n", OrNull(Shell->GetCurDir(nullptr)));
  // Goes up two levels after going down one, so from a start in the root this asks for a directory
  // above it.
  Print(u"SetCurDir ..\\..: %r\n", Shell->SetCurDir(nullptr, u"..\\.."));
  // The mapping is part of the path here, while the next call passes it as an argument of its own.
  // The GetCurDir after them shows where both have left the shell.
  Print(u"SetCurDir FS1:\\: %r\n", Shell->SetCurDir(nullptr, u"FS1:\\"));
  Print(u"SetCurDir FS0: \\: %r\n", Shell->SetCurDir(u"FS0:", u"\\"));
  Print(u"GetCurDir: %s\n", OrNull(Shell->GetCurDir(nullptr)));

  Print(u"IsRootShell: %s\n", Truth(Shell->IsRootShell()));
  Print(u"BatchIsActive: %s\n", Truth(Shell->BatchIsActive()));
  // Read three times: as found, after enabling and after disabling. Separate Print calls keep each
  // reading after the change it reports. The page break is left disabled.
  Print(u"GetPageBreak: %s", Truth(Shell->GetPageBreak()));
  Shell->EnablePageBreak();
  Print(u" %s", Truth(Shell->GetPageBreak()));
  Shell->DisablePageBreak();
  Print(u" %s\n", Truth(Shell->GetPageBreak()));

  // Null beforehand, so that a call that gives no text leaves nothing to print or free.
  CHAR16* Help = nullptr;
  Print(u"GetHelpText echo: %r\n", Shell->GetHelpText(u"echo", u"synopsis", &Help));
  if (Help != nullptr) {
    Print(u"%s", Help);
    // The text was allocated for the caller, who has to free it.
    FreePool(Help);
  }
  Print(u"GetHelpText nothere: %r\n", Shell->GetHelpText(u"nothere", nullptr, &Help));

  const CHAR16* Name = nullptr;
  Print(u"GetGuidName ShellParameters: %r", Shell->GetGuidName(&gEfiShellParametersProtocolGuid, &Name));
  Print(u" %s\n", OrNull(Name));
  Print(u"RegisterGuidName: %r\n", Shell->RegisterGuidName(&kProbeGuid, u"ProbeThing"));
  // The same GUID under a second name; the status shows whether a registration can be overwritten.
  Print(u"RegisterGuidName again: %r\n", Shell->RegisterGuidName(&kProbeGuid, u"Other"));
  // Zeroed, so that a lookup that stores nothing compares unequal to kProbeGuid and prints FALSE.
  EFI_GUID Found = {};
  // Kept in a variable so that Found is filled before SameGuid reads it; within one argument list
  // the order would be open. The name is in lower case although it was registered as ProbeThing.
  const EFI_STATUS FromName = Shell->GetGuidFromName(u"probething", &Found);
  Print(u"GetGuidFromName probething: %r %s\n", FromName, Truth(SameGuid(Found, kProbeGuid)));
  CHAR16* DeviceName = nullptr;
  // Asks for the name of an image handle, which is not a device.
  Print(u"GetDeviceName: %r\n",
        Shell->GetDeviceName(gImageHandle, EFI_DEVICE_NAME_USE_COMPONENT_NAME, (CHAR8*)"en", &DeviceName));
  VOID* Loaded = nullptr;
  gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, &Loaded);
  // The handle of the volume this image was loaded from, which does have a device path to be named
  // by.
  const EFI_STATUS Named = Shell->GetDeviceName(static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Loaded)->DeviceHandle,
                                                EFI_DEVICE_NAME_USE_DEVICE_PATH, (CHAR8*)"en", &DeviceName);
  Print(u"GetDeviceName of the volume: %r", Named);
  // Compares the path up to "Sata(" and leaves the port numbers out. The status is tested first,
  // so DeviceName is not read after a failed call.
  Print(u" %s\n", Truth(Named == EFI_SUCCESS && StartsWith(DeviceName, u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(")));
  if (Named == EFI_SUCCESS) FreePool(DeviceName);
}

void ProbeEnvironment(EFI_HANDLE ImageHandle, EFI_SHELL_ENVIRONMENT2* Environment) {
  Print(u"1.x GetEnv path: %s\n", OrNull(static_cast<CHAR16*>(Environment->GetEnv((CHAR16*)u"path"))));
  Print(u"1.x GetEnv missing: %s\n", OrNull(static_cast<CHAR16*>(Environment->GetEnv((CHAR16*)u"missing"))));
  CHAR16* Directory = Environment->CurDir(nullptr);
  Print(u"1.x CurDir: %s\n", OrNull(Directory));
  // CurDir gives an allocated copy, which the caller frees.
  if (Directory != nullptr) FreePool(Directory);
  Print(u"1.x CurDir fs1: %s\n", OrNull(Environment->CurDir((CHAR16*)u"fs1")));
  Print(u"1.x BatchIsActive: %s\n", Truth(Environment->BatchIsActive()));
  VOID* Interface = nullptr;
  // EchoOn belongs to the interface the 1.x shell puts on the image handle, not to the
  // environment. Without that interface the line is left out.
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellInterfaceGuid, &Interface))) {
    Print(u"1.x EchoOn: %s\n", Truth(static_cast<EFI_SHELL_INTERFACE*>(Interface)->EchoOn));
  }
}

// "streams": what StdIn holds, printed; then a line written to StdOut and one to StdErr through their handles.
BOOLEAN ProbeStreams(EFI_HANDLE ImageHandle) {
  VOID* Interface = nullptr;
  // FALSE means that the run is not for this probe, and UefiMain goes on to the next. It is also
  // the answer under a shell without the parameters protocol.
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, &Interface))) return FALSE;
  auto* Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(Interface);
  // Argc counts the program's own name, so 2 means exactly one argument.
  if (Parameters->Argc != 2 || !Equal(Parameters->Argv[1], u"streams")) return FALSE;
  auto* In = static_cast<EFI_FILE_PROTOCOL*>(Parameters->StdIn);
  auto* Out = static_cast<EFI_FILE_PROTOCOL*>(Parameters->StdOut);
  auto* Err = static_cast<EFI_FILE_PROTOCOL*>(Parameters->StdErr);
  CHAR16 Text[64] = {};
  // Reads 126 of the 128 bytes at most, so the last unit stays zero and ends the string however
  // much arrives.
  UINTN Size = sizeof(Text) - sizeof(CHAR16);
  const EFI_STATUS Read = In->Read(In, &Size, Text);
  // Skips a byte order mark, so that input with and without one prints alike.
  const CHAR16* Start = Text[0] == u'\uFEFF' ? Text + 1 : Text;
  Print(u"StdIn: %r [%s]\n", Read, Start);
  CHAR16 OutLine[] = u"via StdOut\r\n";
  // The size is in bytes and leaves out the NUL: 12 units, 24 bytes.
  Size = sizeof(OutLine) - sizeof(CHAR16);
  Out->Write(Out, &Size, OutLine);
  CHAR16 ErrLine[] = u"via StdErr\r\n";
  Size = sizeof(ErrLine) - sizeof(CHAR16);
  Err->Write(Err, &Size, ErrLine);
  return TRUE;
}

// The list is circular and its head is an entry without a file, so the walk starts behind the head
// and ends on coming back to it. A null list prints its label alone.
void PrintList(const CHAR16* What, EFI_SHELL_FILE_INFO* List) {
  Print(u"%s:", What);
  if (List != nullptr) {
    for (LIST_ENTRY* Link = List->Link.ForwardLink; Link != &List->Link; Link = Link->ForwardLink) {
      // The cast holds because Link is the first member of EFI_SHELL_FILE_INFO, so both have the
      // same address.
      const auto* Entry = reinterpret_cast<EFI_SHELL_FILE_INFO*>(Link);
      Print(u" %s (%s)", Entry->FullName, Entry->FileName);
    }
  }
  Print(u"\n");
}

// "files": the members on files, lists of files and mappings, on a volume with sub\a.txt and sub\b.txt.
void ProbeFiles(EFI_SHELL_PROTOCOL* Shell) {
  SHELL_FILE_HANDLE File = nullptr;
  // UEFI accepts the create bit just together with read and write.
  const UINT64 Create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  Print(u"OpenFileByName create: %r\n", Shell->OpenFileByName(u"sub\\new.txt", &File, Create));
  CHAR16 Text[] = u"hello";
  // Ten bytes: the five letters of "hello" without the NUL.
  UINTN Size = 10;
  Print(u"WriteFile: %r", Shell->WriteFile(File, &Size, Text));
  UINT64 Position = 0;
  const EFI_STATUS Positioned = Shell->GetFilePosition(File, &Position);
  Print(u" GetFilePosition: %r %s\n", Positioned, Hex((UINT32)Position));
  // Positions count bytes, so 2 is the second letter, and the six bytes read from there are "ell".
  // Back is zeroed and longer than that, which ends the string.
  Print(u"SetFilePosition: %r", Shell->SetFilePosition(File, 2));
  CHAR16 Back[8] = {};
  Size = 6;
  const EFI_STATUS Read = Shell->ReadFile(File, &Size, Back);
  Print(u" ReadFile: %r [%s]\n", Read, Back);
  UINT64 FileSize = 0;
  const EFI_STATUS Sized = Shell->GetFileSize(File, &FileSize);
  Print(u"GetFileSize: %r %s\n", Sized, Hex((UINT32)FileSize));
  // The information comes in a buffer that the caller frees.
  EFI_FILE_INFO* Info = Shell->GetFileInfo(File);
  Print(u"GetFileInfo: %s\n", Info != nullptr ? Info->FileName : u"NULL");
  if (Info != nullptr) FreePool(Info);
  // Flushing and closing have a Print each, so that the flush comes first for certain.
  Print(u"FlushFile: %r", Shell->FlushFile(File));
  Print(u" CloseFile: %r\n", Shell->CloseFile(File));
  Print(u"ReadFile closed: %r\n", Shell->ReadFile(File, &Size, Back));

  // This and the next two names lead away from the volume: above its root by relative steps, onto
  // another mapping, and above the root from the root itself.
  Print(u"OpenFileByName out of the volume: %r\n",
        Shell->OpenFileByName(u"..\\..\\etc\\passwd", &File, EFI_FILE_MODE_READ));
  Print(u"OpenFileByName other device: %r\n", Shell->OpenFileByName(u"FS1:\\a.txt", &File, EFI_FILE_MODE_READ));
  Print(u"CreateFile out of the volume: %r\n", Shell->CreateFile(u"\\..\\x.txt", 0, &File));

  EFI_SHELL_FILE_INFO* List = nullptr;
  // The question mark stands for one character, so a.txt and b.txt fit and new.txt does not. The
  // pattern is in capitals, the names are not.
  const EFI_STATUS Found = Shell->FindFiles(u"sub\\?.TXT", &List);
  Print(u"FindFiles sub\\?.TXT: %r ", Found);
  PrintList(u"found", List);
  // List still holds what FindFiles gave, and OpenFileList adds to a list it is handed. With a.txt
  // and b.txt found both times, the names stand in it twice, which gives RemoveDupInFileList
  // something to remove.
  Print(u"OpenFileList FS0:\\sub\\[ab]*: %r ",
        Shell->OpenFileList((CHAR16*)u"FS0:\\sub\\[ab]*", EFI_FILE_MODE_READ, &List));
  PrintList(u"with", List);
  Print(u"RemoveDupInFileList: %r ", Shell->RemoveDupInFileList(&List));
  PrintList(u"left", List);
  Print(u"FreeFileList: %r\n", Shell->FreeFileList(&List));
  Print(u"FindFiles *.none: %r\n", Shell->FindFiles(u"*.none", &List));

  // This path belongs to the shell and is not freed here, unlike FilePath further down.
  const EFI_DEVICE_PATH_PROTOCOL* Volume = Shell->GetDevicePathFromMap(u"fs0:");
  Print(u"GetDevicePathFromMap fs0: %s", Truth(Volume != nullptr));
  Print(u" fs1: %s\n", Truth(Shell->GetDevicePathFromMap(u"fs1:") != nullptr));
  SHELL_FILE_HANDLE Root = nullptr;
  Print(u"OpenRoot: %r ", Shell->OpenRoot(const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Volume), &Root));
  Print(u"FindFilesInDir: %r ", Shell->FindFilesInDir(Root, &List));
  PrintList(u"in root", List);
  Shell->FreeFileList(&List);
  Shell->CloseFile(Root);
  EFI_DEVICE_PATH_PROTOCOL* FilePath = Shell->GetDevicePathFromFilePath(u"sub\\a.txt");
  // GetMapFromDevicePath moves the pointer it is given past the part that the mapping covers. Walk
  // is a copy for it to move, since FilePath must keep the start of the path for the conversion
  // back and for FreePool.
  EFI_DEVICE_PATH_PROTOCOL* Walk = FilePath;
  const CHAR16* Map = Shell->GetMapFromDevicePath(&Walk);
  Print(u"GetMapFromDevicePath: %s", OrNull(Map));
  // What remains after the mapping should begin with a media node, the type file paths have. This
  // has its own Print because Walk is changed by the call above.
  Print(u", then a file node: %s\n", Truth(Walk != nullptr && Walk->Type == MEDIA_DEVICE_PATH));
  CHAR16* Back2 = Shell->GetFilePathFromDevicePath(FilePath);
  Print(u"GetFilePathFromDevicePath: %s\n", OrNull(Back2));
  if (Back2 != nullptr) FreePool(Back2);
  if (FilePath != nullptr) FreePool(FilePath);
  // Removes the file made at the start, so that the volume is left without it; the second call
  // names a file already gone.
  Print(u"DeleteFileByName: %r", Shell->DeleteFileByName(u"FS0:\\sub\\new.txt"));
  Print(u" again: %r\n", Shell->DeleteFileByName(u"FS0:\\sub\\new.txt"));
}

// "refusals": what the members on files refuse, and what they leave the
// caller's lists, on a volume with sub\a.txt and sub\b.txt (writable or not).
void ProbeRefusals(EFI_SHELL_PROTOCOL* Shell) {
  struct BadMode {
    const CHAR16* Name;
    UINT64 Mode;
  };
  // UEFI allows three combinations: read, read with write, and read with write and create. The
  // first five rows are none of these, and the last adds a bit to a valid one.
  const BadMode BadModes[] = {
      {u"none", 0},
      {u"write", EFI_FILE_MODE_WRITE},
      {u"create", EFI_FILE_MODE_CREATE},
      {u"read create", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE},
      {u"write create", EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE},
      {u"read write create and 0x4", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE | 0x4},
  };
  for (const BadMode& Bad : BadModes) {
    // Null anew for each mode, so that a handle seen afterwards can come just from this call.
    SHELL_FILE_HANDLE File = nullptr;
    Print(u"OpenFileByName mode %s: %r", Bad.Name, Shell->OpenFileByName(u"sub\\bad.txt", &File, Bad.Mode));
    Print(u" handle %s\n", Truth(File != nullptr));
  }

  SHELL_FILE_HANDLE Root = nullptr;
  // An image handle carries no file system; the device handle below is the counterpart that does.
  Print(u"OpenRootByHandle image handle: %r", Shell->OpenRootByHandle(gImageHandle, &Root));
  Print(u" handle %s\n", Truth(Root != nullptr));
  VOID* Loaded = nullptr;
  gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, &Loaded);
  const EFI_STATUS Opened =
      Shell->OpenRootByHandle(static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Loaded)->DeviceHandle, &Root);
  Print(u"OpenRootByHandle device handle: %r\n", Opened);
  if (Opened == EFI_SUCCESS) Shell->CloseFile(Root);

  // FindFiles gives a list of its own, whatever *FileList held.
  EFI_SHELL_FILE_INFO* First = nullptr;
  Print(u"FindFiles sub\\a.txt: %r\n", Shell->FindFiles(u"sub\\a.txt", &First));
  // Starts as the first list, so that comparing the pointers afterwards tells a new list from one
  // added to the old.
  EFI_SHELL_FILE_INFO* List = First;
  // Each status is taken before what it left is looked at: arguments are evaluated in no set order.
  EFI_STATUS Status = Shell->FindFiles(u"sub\\b.txt", &List);
  Print(u"FindFiles sub\\b.txt into it: %r new %s ", Status, Truth(List != First));
  PrintList(u"found", List);
  PrintList(u"the first", First);
  // Frees the second list but keeps First, which the steps below still use.
  if (List != First && List != nullptr) Shell->FreeFileList(&List);
  // Hands in the first list again, to see what a search without a match leaves in the pointer.
  List = First;
  Status = Shell->FindFiles(u"*.none", &List);
  Print(u"FindFiles *.none into it: %r NULL %s\n", Status, Truth(List == nullptr));

  // Opened for writing: refused on a read-only volume, the new list then
  // freed, the caller's kept as it was.
  EFI_SHELL_FILE_INFO* Fresh = nullptr;
  const UINT64 ReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  Print(u"OpenFileList sub\\* for writing: %r ", Shell->OpenFileList((CHAR16*)u"sub\\*", ReadWrite, &Fresh));
  PrintList(u"with", Fresh);
  if (Fresh != nullptr) Shell->FreeFileList(&Fresh);
  // First now goes in as the list to add to, and comparing pointers tells whether the caller still
  // has it after a refusal.
  List = First;
  Status = Shell->OpenFileList((CHAR16*)u"sub\\b.txt", ReadWrite, &List);
  Print(u"OpenFileList sub\\b.txt for writing onto the first: %r same %s ", Status, Truth(List == First));
  PrintList(u"with", List);
  // When List is still First, this frees the first list too, so First must not be used after it.
  if (List != nullptr) Shell->FreeFileList(&List);
}

// "read-all": StdIn read a few bytes at a time until a read gives none, then once more.
BOOLEAN ProbeReadAll(EFI_HANDLE ImageHandle) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, &Interface))) return FALSE;
  auto* Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(Interface);
  if (Parameters->Argc != 2 || !Equal(Parameters->Argv[1], u"read-all")) return FALSE;
  auto* In = static_cast<EFI_FILE_PROTOCOL*>(Parameters->StdIn);
  // Static, which keeps the 512 bytes off the stack.
  static CHAR16 Text[256];
  UINTN At = 0;
  UINTN Reads = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    // Size goes in as the room and comes back as the bytes read, so it is set again for each read.
    // Six bytes are three units.
    UINTN Size = 6;
    // Stops unless three more units and the NUL fit. At 252 a full read ends at 255, the last
    // unit, which is left for the NUL; at 253 it stops.
    if (At + 3 >= sizeof(Text) / sizeof(Text[0])) break;
    Status = In->Read(In, &Size, Text + At);
    // Counted before the test for the end, so the read that gives nothing is included: ten bytes
    // that arrive as 6 and 4 make three reads.
    ++Reads;
    if (EFI_ERROR(Status) || Size == 0) break;
    At += Size / sizeof(CHAR16);
  }
  Text[At] = u'\0';
  const CHAR16* Start = Text[0] == u'\uFEFF' ? Text + 1 : Text;
  Print(u"StdIn to its end: %r in %s reads [%s]\n", Status, Hex((UINT32)Reads), Start);
  CHAR16 More[4];
  UINTN Size = sizeof More;
  // Reads once more after the loop, to show that status and size at the end of the input stay what
  // they were, or how they change.
  Status = In->Read(In, &Size, More);
  Print(u"StdIn after its end: %r %s\n", Status, Hex((UINT32)Size));
  return TRUE;
}

// "files" under a 1.x shell, on a volume with sub\a.txt and sub\b.txt: FileMetaArg's entries, then
// new.txt created through the parent folder of the entry that names it.
void ProbeFileArgs(EFI_SHELL_ENVIRONMENT2* Environment) {
  // A head that points to itself is an empty list. The calls below add their entries to this one
  // list, and the loop prints them together.
  LIST_ENTRY List = {&List, &List};
  Print(u"FileMetaArg sub\\*.TXT: %r\n", Environment->FileMetaArg((CHAR16*)u"sub\\*.TXT", &List));
  Print(u"FileMetaArg sub\\new.txt: %r\n", Environment->FileMetaArg((CHAR16*)u"sub\\new.txt", &List));
  Print(u"FileMetaArg *.none: %r\n", Environment->FileMetaArg((CHAR16*)u"*.none", &List));
  Print(u"FileMetaArg out of the volume: %r\n", Environment->FileMetaArg((CHAR16*)u"..\\..\\x.txt", &List));
  EFI_FILE_PROTOCOL* Parent = nullptr;
  for (LIST_ENTRY* Link = List.ForwardLink; Link != &List; Link = Link->ForwardLink) {
    // Goes back from the link to the start of its entry by the member's offset, so it does not
    // depend on Link being the first member.
    const auto* Arg =
        reinterpret_cast<SHELL_FILE_ARG*>(reinterpret_cast<UINT8*>(Link) - offsetof(SHELL_FILE_ARG, Link));
    Print(u"%s (%s in %s): %r", Arg->FullName, Arg->FileName, Arg->ParentName, Arg->Status);
    Print(u" mode %s", Hex((UINT32)Arg->OpenMode));
    // An entry for a file that does not exist may have no information, which prints as "none".
    Print(u" size %s", Arg->Info != nullptr ? Hex((UINT32)Arg->Info->FileSize) : u"none");
    Print(u" signed %s\n", Truth(Arg->Signature == SHELL_FILE_ARG_SIGNATURE && Arg->ParentDevicePath != nullptr));
    // Notes the folder of a name that was not found; with several such entries the last one
    // counts. The handle stays the entry's own, so it has to be used before FreeFileList.
    if (Arg->Status == EFI_NOT_FOUND) Parent = Arg->Parent;
  }
  EFI_FILE_PROTOCOL* Created = nullptr;
  const UINT64 Create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  // Without such an entry there is no folder to create in, and EFI_NOT_FOUND is printed in place
  // of a status from Open.
  const EFI_STATUS Opened =
      Parent != nullptr ? Parent->Open(Parent, &Created, (CHAR16*)u"new.txt", Create, 0) : EFI_NOT_FOUND;
  Print(u"Create through the parent: %r\n", Opened);
  if (Opened == EFI_SUCCESS) Created->Close(Created);
  const EFI_STATUS Freed = Environment->FreeFileList(&List);
  Print(u"FreeFileList: %r empty %s\n", Freed, Truth(List.ForwardLink == &List && List.BackLink == &List));
}

// "run LINE...": each line given to Execute in turn, with what came back;
// "run-with" gives it an Environment, "run-bad" one with an entry that is not name=value, "run-twice" one
// that names a variable twice.
BOOLEAN ProbeExecute(EFI_HANDLE ImageHandle) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, &Interface))) return FALSE;
  const auto* Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(Interface);
  // Needs at least one line after the first argument. The prefix lets in "run" and its variants;
  // one that is not named below runs with a null Environment.
  if (Parameters->Argc < 3 || !StartsWith(Parameters->Argv[1], u"run")) return FALSE;
  // An environment is an array of name=value strings ended by a null pointer.
  CHAR16* Good[] = {(CHAR16*)u"greeting=hi there", (CHAR16*)u"path=FS0:\\sub\\", nullptr};
  CHAR16* Bad[] = {(CHAR16*)u"greeting", nullptr};
  CHAR16* Twice[] = {(CHAR16*)u"greeting=hi", (CHAR16*)u"greeting=there", nullptr};
  CHAR16** Environment = Equal(Parameters->Argv[1], u"run-with")    ? Good
                         : Equal(Parameters->Argv[1], u"run-bad")   ? Bad
                         : Equal(Parameters->Argv[1], u"run-twice") ? Twice
                                                                    : nullptr;
  // Interface can be used again, because Parameters already holds the first pointer.
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, &Interface))) return FALSE;
  auto* Shell = static_cast<EFI_SHELL_PROTOCOL*>(Interface);
  for (UINTN Index = 2; Index < Parameters->Argc; ++Index) {
    // A value set beforehand, so that a printed status of 0xC0DE shows that Execute stored none.
    EFI_STATUS Code = 0xC0DE;
    const EFI_STATUS Result = Shell->Execute(&ImageHandle, Parameters->Argv[Index], Environment, &Code);
    Print(u"Execute %s: %r", Parameters->Argv[Index], Result);
    Print(u" status %s\n", Hex(Code));
  }
  return TRUE;
}

// Whether the image was started as "shellprobe What", by either shell's arguments.
BOOLEAN AskedFor(EFI_HANDLE ImageHandle, const CHAR16* What) {
  // The parameters protocol decides alone when it is there; the 1.x interface is asked just in its
  // absence.
  VOID* Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, &Interface))) {
    const auto* Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(Interface);
    return Parameters->Argc == 2 && Equal(Parameters->Argv[1], What);
  }
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellInterfaceGuid, &Interface))) {
    const auto* Arguments = static_cast<EFI_SHELL_INTERFACE*>(Interface);
    return Arguments->Argc == 2 && Equal(Arguments->Argv[1], What);
  }
  return FALSE;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  (VOID) SystemTable;
  // Evaluation stops at the first probe that returns TRUE, so at most one of them runs to its end.
  // They come first because they depend on the arguments and not on which shell protocol is found.
  if (ProbeStreams(ImageHandle) || ProbeReadAll(ImageHandle) || ProbeExecute(ImageHandle)) return EFI_SUCCESS;
  VOID* Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, &Interface))) {
    if (AskedFor(ImageHandle, u"files")) {
      ProbeFiles(static_cast<EFI_SHELL_PROTOCOL*>(Interface));
    } else if (AskedFor(ImageHandle, u"refusals")) {
      ProbeRefusals(static_cast<EFI_SHELL_PROTOCOL*>(Interface));
    } else {
      ProbeShell(static_cast<EFI_SHELL_PROTOCOL*>(Interface));
    }
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiShellEnvironment2Guid, nullptr, &Interface))) {
    if (AskedFor(ImageHandle, u"files")) {
      ProbeFileArgs(static_cast<EFI_SHELL_ENVIRONMENT2*>(Interface));
    } else {
      ProbeEnvironment(ImageHandle, static_cast<EFI_SHELL_ENVIRONMENT2*>(Interface));
    }
    return EFI_SUCCESS;
  }
  // Reached when neither shell protocol can be located.
  return EFI_UNSUPPORTED;
}
