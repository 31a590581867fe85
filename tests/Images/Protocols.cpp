// The protocol handler services, one line per check: one interface and
// several at once (all or none), device paths on handles, LocateDevicePath,
// and controllers with no drivers to connect (EFI_NOT_FOUND). Scenarios: "opens" (what
// OpenProtocol answers to agents that hold or want a protocol by driver),
// "leave" (ends with ConOut opened and not closed), "information" (counts the
// opens of ConOut whose agent is no longer a handle), "notify" (a
// RegisterProtocolNotify registration told of each new interface).
#include "Probe.h"
#include "Scenario.h"

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleTextOut.h>

namespace {

// Exercises the handle database and prints a status or a yes/no for each step. UefiMain runs the
// named scenario and returns, or falls through to a general sequence in which handles and
// installed interfaces carry over from one check to the next. The interfaces are merely addresses
// of local UINT32 variables, compared and never read through, so they have to be uninstalled
// before the function that owns them returns. An uninstall must name the pointer installed at that
// moment, which a reinstall changes.
EFI_GUID gFirst = {0x0A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
// The three GUIDs differ in their first field alone, so a lookup that skipped it would mix them
// up.
EFI_GUID gSecond = {0x1A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
EFI_GUID gThird = {0x2A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// A vendor hardware node (type 1, subtype 4, 20 bytes), then a file-path
// node "\a" (type 4, subtype 4, 8 bytes), then the end node.
UINT8 gPath[] = {1,    4,    20,   0,    0x11, 0x22, 0x33, 0x44, 0x55,  0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                 0xDD, 0xEE, 0xFF, 0x00, 4,    4,    8,    0,    u'\\', 0,    u'a', 0,    0x7F, 0xFF, 4,    0};
// The vendor node alone, ended.
UINT8 gDevice[] = {1,    4,    20,   0,    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x7F, 0xFF, 4,    0};
// Filled at run time with the bytes of gDevice: an equal path at another address, so that a
// refusal has to come from comparing contents, not pointers.
UINT8 gSameDevice[sizeof(gDevice)];

// Two agents and one controller: the first agent's repeated open is told it
// holds the protocol already, before anyone is told it is taken.
void Opens(Probe& Say, EFI_BOOT_SERVICES* Bs, EFI_HANDLE ImageHandle) {
  UINT32 A = 0;
  UINT32 B = 0;
  // A null handle makes the install create a new one. Other is there to be a second agent; gSecond
  // only brings it into being.
  EFI_HANDLE Controller = nullptr;
  EFI_HANDLE Other = nullptr;
  Bs->InstallProtocolInterface(&Controller, &gFirst, EFI_NATIVE_INTERFACE, &A);
  Bs->InstallProtocolInterface(&Other, &gSecond, EFI_NATIVE_INTERFACE, &B);
  VOID* Found = nullptr;
  constexpr UINT32 kDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
  constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  Say.Text(u"OpenProtocol(BY_DRIVER) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, ImageHandle, Controller, kDriver))
      .End();
  Say.Text(u"OpenProtocol(BY_DRIVER, same agent) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, ImageHandle, Controller, kDriver))
      .End();
  // Found is not cleared between the two opens, so this says that the repeated one left &A in
  // place or wrote it again.
  Say.Text(u"  still gives the interface ").Yes(Found == &A).End();
  // Only the agent differs from the first open; the controller is the same.
  Say.Text(u"OpenProtocol(BY_DRIVER, other agent) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, Other, Controller, kDriver))
      .End();
  // Asked while the plain BY_DRIVER open still stands, so the same agent now wants different
  // attributes.
  Say.Text(u"OpenProtocol(BY_DRIVER|EXCLUSIVE, same agent) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, ImageHandle, Controller, kExclusive))
      .End();
  // Agent and controller must be the pair given to the open. With the protocol released, the
  // exclusive open below starts from nothing held.
  Say.Text(u"CloseProtocol ").Hex0x(Bs->CloseProtocol(Controller, &gFirst, ImageHandle, Controller)).End();
  Say.Text(u"OpenProtocol(BY_DRIVER|EXCLUSIVE) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, ImageHandle, Controller, kExclusive))
      .End();
  Say.Text(u"OpenProtocol(BY_DRIVER|EXCLUSIVE, same agent) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, ImageHandle, Controller, kExclusive))
      .End();
  // The reverse of the earlier pair: a plain BY_DRIVER request against the agent's own exclusive
  // open.
  Say.Text(u"OpenProtocol(BY_DRIVER, same agent) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, ImageHandle, Controller, kDriver))
      .End();
  // GET_PROTOCOL claims no ownership and names no controller, so the matching close below passes
  // nullptr too.
  Say.Text(u"OpenProtocol(GET_PROTOCOL, other agent) ")
      .Hex0x(Bs->OpenProtocol(Controller, &gFirst, &Found, Other, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))
      .End();
  // Closed before the uninstall, which by UEFI rules can be refused while a driver still holds the
  // interface.
  Bs->CloseProtocol(Controller, &gFirst, ImageHandle, Controller);
  Bs->CloseProtocol(Controller, &gFirst, Other, nullptr);
  Bs->UninstallProtocolInterface(Controller, &gFirst, &A);
  Bs->UninstallProtocolInterface(Other, &gSecond, &B);
}

// The opens of ConOut whose agent handle is gone.
UINTN OrphanedOpens(EFI_BOOT_SERVICES* Bs, EFI_HANDLE ConsoleOut) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* Entries = nullptr;
  UINTN Count = 0;
  if (Bs->OpenProtocolInformation(ConsoleOut, &gEfiSimpleTextOutProtocolGuid, &Entries, &Count) != EFI_SUCCESS) {
    // Printed as the count, so that a failed query does not pass for zero orphans.
    return 99;
  }
  UINTN Orphaned = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_GUID** Guids = nullptr;
    UINTN Protocols = 0;
    // Serves as a test of whether the agent is still a handle: the call fails for one that is not.
    // On success it allocates the GUID list, which is freed here.
    if (Bs->ProtocolsPerHandle(Entries[Index].AgentHandle, &Guids, &Protocols) != EFI_SUCCESS) {
      ++Orphaned;
    } else {
      Bs->FreePool(Guids);
    }
  }
  Bs->FreePool(Entries);
  return Orphaned;
}

UINT32 gNotified = 0;

VOID EFIAPI CountNotify(EFI_EVENT Event, VOID* Context) {
  (VOID) Event;
  // The counter arrives through Context. The image runs below TPL_CALLBACK, so the notification
  // has run by the time the installing call returns, and the count can be printed straight away.
  ++*(UINT32*)Context;
}

// A registration for gThird: its event signaled by each interface installed
// or reinstalled for that protocol, and those handed out once each, in order.
void Notify(Probe& Say, EFI_BOOT_SERVICES* Bs) {
  UINT32 A = 0;
  UINT32 B = 0;
  UINT32 C = 0;
  EFI_EVENT Event = nullptr;
  Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &gNotified, &Event);
  VOID* Key = nullptr;
  // Key names this registration in the lookups below, which take the pending handles from it one
  // after another.
  Say.Text(u"RegisterProtocolNotify ").Hex0x(Bs->RegisterProtocolNotify(&gThird, Event, &Key)).End();
  // Key is passed again, so the rest of the function depends on a refused call leaving it as it
  // was.
  Say.Text(u"RegisterProtocolNotify(Event NULL) ").Hex0x(Bs->RegisterProtocolNotify(&gThird, nullptr, &Key)).End();
  Say.Text(u"RegisterProtocolNotify(Registration NULL) ")
      .Hex0x(Bs->RegisterProtocolNotify(&gThird, Event, nullptr))
      .End();
  EFI_HANDLE Handles[2] = {nullptr, nullptr};
  UINTN Size = sizeof Handles;
  Say.Text(u"LocateHandle(ByRegisterNotify, nothing new) ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Handles))
      .End();
  EFI_HANDLE One = nullptr;
  EFI_HANDLE Two = nullptr;
  EFI_HANDLE Other = nullptr;
  Bs->InstallProtocolInterface(&One, &gThird, EFI_NATIVE_INTERFACE, &A);
  Say.Text(u"  an install notifies ").Dec(gNotified).End();
  // gThird is the second of the pair, so one more signal is due and the count goes from 1 to 2.
  // The gSecond install after it must leave it at 2.
  Bs->InstallMultipleProtocolInterfaces(&Two, &gFirst, &C, &gThird, &B, nullptr);
  Bs->InstallProtocolInterface(&Other, &gSecond, EFI_NATIVE_INTERFACE, &C);
  Say.Text(u"  and one of several, another protocol's not ").Dec(gNotified).End();
  // No room: the call should report the size needed without using up the pending handle, since the
  // next lookup still expects One.
  Size = 0;
  Say.Text(u"LocateHandle(ByRegisterNotify, no room) ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Handles))
      .Text(u" one handle's size ")
      .Yes(Size == sizeof(EFI_HANDLE))
      .End();
  // There is room for two handles, yet one is due per call. The search is by Key; gFirst is passed
  // to show that it is ignored, as a search by it would lead to Two.
  Size = sizeof Handles;
  Say.Text(u"LocateHandle(ByRegisterNotify) ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, &gFirst, Key, &Size, Handles))
      .Text(u" the first alone ")
      .Yes(Size == sizeof(EFI_HANDLE) && Handles[0] == One)
      .End();
  // Goes on from the same registration: One has been handed out, so Two is next, and its gThird
  // interface is &B.
  VOID* Found = nullptr;
  Say.Text(u"LocateProtocol(Registration) ")
      .Hex0x(Bs->LocateProtocol(&gThird, Key, &Found))
      .Text(u" the second's interface ")
      .Yes(Found == &B)
      .End();
  Say.Text(u"LocateProtocol(Registration, none left) ").Hex0x(Bs->LocateProtocol(&gThird, Key, &Found)).End();
  // Makes One new to the registration again and brings the count to 3. From here its interface is
  // &C, which the last uninstall must name.
  Bs->ReinstallProtocolInterface(One, &gThird, &A, &C);
  UINTN Count = 0;
  EFI_HANDLE* Buffer = nullptr;
  Say.Text(u"LocateHandleBuffer(ByRegisterNotify, reinstalled) ")
      .Hex0x(Bs->LocateHandleBuffer(ByRegisterNotify, nullptr, Key, &Count, &Buffer))
      .Text(u" it ")
      .Yes(Count == 1 && Buffer[0] == One)
      .Text(u" notified ")
      .Dec(gNotified)
      .End();
  Bs->FreePool(Buffer);
  EFI_HANDLE Gone = nullptr;
  // Signals the event as well, but the handle loses its only protocol before anyone looks, so
  // there should be nothing to hand out.
  Bs->InstallProtocolInterface(&Gone, &gThird, EFI_NATIVE_INTERFACE, &A);
  Bs->UninstallProtocolInterface(Gone, &gThird, &A);
  Size = sizeof Handles;
  Say.Text(u"LocateHandle(ByRegisterNotify, taken off before found) ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Handles))
      .End();
  // A valid address that RegisterProtocolNotify never returned.
  Say.Text(u"LocateHandle(ByRegisterNotify, not a key) ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, nullptr, &A, &Size, Handles))
      .End();
  Say.Text(u"LocateHandle(ByRegisterNotify, SearchKey NULL) ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, nullptr, nullptr, &Size, Handles))
      .End();
  Bs->CloseEvent(Event);
  // Taken after CloseEvent, so an unchanged count prints "no". The same line then tries Key, whose
  // registration should have ended with the event.
  const UINT32 Before = gNotified;
  EFI_HANDLE Late = nullptr;
  Bs->InstallProtocolInterface(&Late, &gThird, EFI_NATIVE_INTERFACE, &B);
  Say.Text(u"CloseEvent ends the registration: notified again ")
      .Yes(gNotified != Before)
      .Text(u" ")
      .Hex0x(Bs->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Handles))
      .End();
  Bs->UninstallProtocolInterface(Late, &gThird, &B);
  Bs->UninstallProtocolInterface(Other, &gSecond, &C);
  Bs->UninstallMultipleProtocolInterfaces(Two, &gFirst, &C, &gThird, &B, nullptr);
  // &C and not the &A of the install, because of the reinstall above.
  Bs->UninstallProtocolInterface(One, &gThird, &C);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  Probe Say(SystemTable);
  EFI_BOOT_SERVICES* Bs = SystemTable->BootServices;
  const CHAR16* Name = Scenario(ImageHandle, SystemTable);
  if (Is(Name, u"opens")) {
    Opens(Say, Bs, ImageHandle);
    return EFI_SUCCESS;
  }
  if (Is(Name, u"notify")) {
    Notify(Say, Bs);
    return EFI_SUCCESS;
  }
  if (Is(Name, u"leave")) {
    // No CloseProtocol follows. The agent is this image's handle, so once that handle is gone the
    // open, if the firmware still lists it, is one that OrphanedOpens counts.
    VOID* Out = nullptr;
    Say.Text(u"OpenProtocol(ConOut, left open) ")
        .Hex0x(Bs->OpenProtocol(SystemTable->ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, &Out, ImageHandle,
                                nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))
        .End();
    return EFI_SUCCESS;
  }
  if (Is(Name, u"information")) {
    Say.Text(u"opens of ConOut by no handle ").Dec(OrphanedOpens(Bs, SystemTable->ConsoleOutHandle)).End();
    return EFI_SUCCESS;
  }
  UINT32 A = 0;
  UINT32 B = 0;
  UINT32 C = 0;
  VOID* Found = nullptr;

  EFI_HANDLE One = nullptr;
  Say.Text(u"InstallProtocolInterface(new handle) ")
      .Hex0x(Bs->InstallProtocolInterface(&One, &gFirst, EFI_NATIVE_INTERFACE, &A))
      .End();
  // Offers &B for a protocol the handle already has. The refusal must leave &A in place, as the
  // reinstall below names it as the old interface.
  Say.Text(u"InstallProtocolInterface(again) ")
      .Hex0x(Bs->InstallProtocolInterface(&One, &gFirst, EFI_NATIVE_INTERFACE, &B))
      .End();
  Say.Text(u"ReinstallProtocolInterface ").Hex0x(Bs->ReinstallProtocolInterface(One, &gFirst, &A, &B)).End();
  Bs->HandleProtocol(One, &gFirst, &Found);
  Say.Text(u"  gives the new interface ").Yes(Found == &B).End();
  // Handle and protocol are right, but &A was replaced by &B just above, so the old interface no
  // longer matches.
  Say.Text(u"ReinstallProtocolInterface(not the interface) ")
      .Hex0x(Bs->ReinstallProtocolInterface(One, &gFirst, &A, &C))
      .End();
  Say.Text(u"ReinstallProtocolInterface(not installed) ")
      .Hex0x(Bs->ReinstallProtocolInterface(One, &gSecond, &A, &C))
      .End();

  EFI_HANDLE Two = nullptr;
  Say.Text(u"InstallMultipleProtocolInterfaces ")
      .Hex0x(Bs->InstallMultipleProtocolInterfaces(&Two, &gFirst, &A, &gSecond, &B, nullptr))
      .End();
  Say.Text(u"  both there ")
      .Yes(Bs->HandleProtocol(Two, &gFirst, &Found) == EFI_SUCCESS && Found == &A &&
           Bs->HandleProtocol(Two, &gSecond, &Found) == EFI_SUCCESS && Found == &B)
      .End();
  // gThird comes first and could be installed before gFirst collides, so it has to be taken off
  // again. The next line looks for it.
  Say.Text(u"InstallMultipleProtocolInterfaces(one already there) ")
      .Hex0x(Bs->InstallMultipleProtocolInterfaces(&Two, &gThird, &C, &gFirst, &C, nullptr))
      .End();
  Say.Text(u"  leaves none of its own ").Hex0x(Bs->HandleProtocol(Two, &gThird, &Found)).End();
  // gFirst matches, but gSecond was installed with &B, not &C. The mismatch comes second, so a
  // removal already made has to be undone, and gFirst should still be found below.
  Say.Text(u"UninstallMultipleProtocolInterfaces(one not there) ")
      .Hex0x(Bs->UninstallMultipleProtocolInterfaces(Two, &gFirst, &A, &gSecond, &C, nullptr))
      .End();
  Say.Text(u"  removes none ").Hex0x(Bs->HandleProtocol(Two, &gFirst, &Found)).End();
  Say.Text(u"UninstallMultipleProtocolInterfaces ")
      .Hex0x(Bs->UninstallMultipleProtocolInterfaces(Two, &gFirst, &A, &gSecond, &B, nullptr))
      .End();
  // Two still holds the old value, though the handle should have ended with its last protocol.
  Say.Text(u"  the empty handle is gone ").Hex0x(Bs->HandleProtocol(Two, &gFirst, &Found)).End();

  EFI_HANDLE Three = nullptr;
  // The path and gFirst go on the same handle, which is what lets LocateDevicePath find Three by
  // gFirst.
  Say.Text(u"InstallMultipleProtocolInterfaces(device path) ")
      .Hex0x(Bs->InstallMultipleProtocolInterfaces(&Three, &gEfiDevicePathProtocolGuid, gDevice, &gFirst, &A, nullptr))
      .End();
  for (UINTN Index = 0; Index < sizeof(gDevice); ++Index) gSameDevice[Index] = gDevice[Index];
  EFI_HANDLE Four = nullptr;
  Say.Text(u"InstallMultipleProtocolInterfaces(that device path again) ")
      .Hex0x(Bs->InstallMultipleProtocolInterfaces(&Four, &gEfiDevicePathProtocolGuid, gSameDevice, nullptr))
      .End();
  // The refused install had nothing else to put on the handle, so Four must still be null.
  Say.Text(u"  no handle made ").Yes(Four == nullptr).End();

  // LocateDevicePath moves this pointer past the part it matched, so it is set back to gPath
  // before the second search.
  EFI_DEVICE_PATH_PROTOCOL* Path = (EFI_DEVICE_PATH_PROTOCOL*)gPath;
  EFI_HANDLE Device = nullptr;
  Say.Text(u"LocateDevicePath(First) ").Hex0x(Bs->LocateDevicePath(&gFirst, &Path, &Device)).End();
  // The 20-byte vendor node matches the path on Three, so what remains starts at offset 20, the
  // file-path node.
  Say.Text(u"  the device, and the rest of the path ").Yes(Device == Three && (UINT8*)Path == gPath + 20).End();
  Path = (EFI_DEVICE_PATH_PROTOCOL*)gPath;
  // Three, the handle whose path matches, has gFirst but not gSecond.
  Say.Text(u"LocateDevicePath(Second) ").Hex0x(Bs->LocateDevicePath(&gSecond, &Path, &Device)).End();
  Say.Text(u"LocateDevicePath(DevicePath NULL) ").Hex0x(Bs->LocateDevicePath(&gFirst, nullptr, &Device)).End();

  // The image's own path: the volume's device, then its file.
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  EFI_DEVICE_PATH_PROTOCOL* Own = nullptr;
  Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Loaded);
  Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageDevicePathProtocolGuid, (VOID**)&Own);
  // Moves the local pointer Own, not the path itself; the next check reads the node it stops at.
  Say.Text(u"LocateDevicePath(SimpleFileSystem, own path) ")
      .Hex0x(Bs->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Own, &Device))
      .End();
  Say.Text(u"  the volume, then the file node ")
      .Yes(Device == Loaded->DeviceHandle && Own->Type == MEDIA_DEVICE_PATH && Own->SubType == MEDIA_FILEPATH_DP)
      .End();

  Say.Text(u"ConnectController ").Hex0x(Bs->ConnectController(Three, nullptr, nullptr, TRUE)).End();
  Say.Text(u"ConnectController(NULL) ").Hex0x(Bs->ConnectController(nullptr, nullptr, nullptr, TRUE)).End();
  Say.Text(u"DisconnectController ").Hex0x(Bs->DisconnectController(Three, nullptr, nullptr)).End();
  // Three still has &A for gFirst, while One has had &B since its reinstall, so the two uninstalls
  // name different pointers.
  Bs->UninstallMultipleProtocolInterfaces(Three, &gEfiDevicePathProtocolGuid, gDevice, &gFirst, &A, nullptr);
  Bs->UninstallProtocolInterface(One, &gFirst, &B);
  return EFI_SUCCESS;
}
