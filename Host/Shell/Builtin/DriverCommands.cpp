// The commands on handles and drivers: dh, drivers, devices, load, unload,
// connect, disconnect and reconnect, through the boot services as an image
// reaches them. A handle is named by its number, in hex, in the order the
// handle database made the handles.
#include "Firmware/DevicePath.h"
#include "Firmware/VolumeDevice.h"
#include "Shell/Builtin/Commands.h"
#include "Shell/Builtin/VolumeAccess.h"
#include "Shell/Shell.h"

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>

#include <cstdio>

namespace host::shell {
namespace {

EFI_BOOT_SERVICES* boot(Shell& shell) { return shell.firmware().systemTable()->BootServices; }

// The order of this list is what gives handles their numbers, in handleNumber and in handleOf. It
// is fetched anew on each call, so a number can come to mean another handle once an earlier one is
// gone.
std::vector<EFI_HANDLE> allHandles(Shell& shell) {
  UINTN count = 0;
  EFI_HANDLE* buffer = nullptr;
  if (EFI_ERROR(boot(shell)->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &buffer))) return {};
  std::vector<EFI_HANDLE> handles(buffer, buffer + count);
  // LocateHandleBuffer allocates the buffer and leaves it to the caller to free, so the handles
  // are copied out first.
  boot(shell)->FreePool(buffer);
  return handles;
}

// No handle with the protocol is an error to LocateHandleBuffer; here it becomes an empty list, as
// any other failure does.
std::vector<EFI_HANDLE> handlesWith(Shell& shell, EFI_GUID& protocol) {
  UINTN count = 0;
  EFI_HANDLE* buffer = nullptr;
  if (EFI_ERROR(boot(shell)->LocateHandleBuffer(ByProtocol, &protocol, nullptr, &count, &buffer))) return {};
  std::vector<EFI_HANDLE> handles(buffer, buffer + count);
  boot(shell)->FreePool(buffer);
  return handles;
}

// The format must consume exactly one unsigned long long. A full 64-bit value takes 16 digits and
// fits the buffer.
std::u16string hexText(UINT64 value, const char* format = "%llX") {
  char text[24];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
  return fromAscii(text);
}

// The handle's number as dh shows it, 1 for the first handle made.
std::u16string handleNumber(Shell& shell, EFI_HANDLE handle) {
  const auto handles = allHandles(shell);
  const auto found = std::ranges::find(handles, handle);
  // A handle that is not in the database gives 0, a number handleOf refuses, so it can't be
  // mistaken for a real one.
  return hexText(found == handles.end() ? 0 : static_cast<UINT64>(found - handles.begin() + 1));
}

// The reverse of handleNumber: "1f" is 1 * 16 + 15 = 31 and names handles[30]. Either letter case
// is read, but a prefix such as "0x" is refused, as x is no hex digit.
std::optional<EFI_HANDLE> handleOf(Shell& shell, std::u16string_view typed) {
  UINT64 number = 0;
  // Eight digits at most keep the number within 32 bits, so the sum below can't overflow.
  if (typed.empty() || typed.size() > 8) return std::nullopt;
  for (const char16_t c : typed) {
    const char16_t folded = foldAscii(c);
    if (folded >= u'0' && folded <= u'9')
      number = number * 16 + (folded - u'0');
    else if (folded >= u'a' && folded <= u'f')
      number = number * 16 + (folded - u'a' + 10);
    else
      return std::nullopt;
  }
  const auto handles = allHandles(shell);
  if (number == 0 || number > handles.size()) return std::nullopt;
  return handles[number - 1];
}

// Falls back to the GUID's own digits when the shell has no name for it.
std::u16string protocolName(Shell& shell, const EFI_GUID& guid) {
  const std::u16string* name = shell.guidNames().nameOf(guid);
  return name ? *name : guidForm(guid);
}

std::u16string protocolsLine(Shell& shell, EFI_HANDLE handle) {
  EFI_GUID** protocols = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(boot(shell)->ProtocolsPerHandle(handle, &protocols, &count))) return {};
  std::u16string line;
  for (UINTN i = 0; i < count; ++i) line += (i ? u" " : u"") + protocolName(shell, *protocols[i]);
  // Only the array of pointers is the caller's to free; the GUIDs they point to belong to the
  // firmware. The names are already in the line by now.
  boot(shell)->FreePool(protocols);
  return line;
}

// The text of the handle's device path, empty without one.
std::u16string devicePathOf(Shell& shell, EFI_HANDLE handle) {
  VOID* path = nullptr;
  // HandleProtocol gives the installed interface itself and not a copy, so there is nothing to
  // free.
  if (EFI_ERROR(boot(shell)->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, &path)) || !path) return {};
  const auto nodes = fw::readDevicePath(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path));
  return nodes ? fromAscii(fw::devicePathText(*nodes)) : u"";
}

// The drivers managing a controller: those that opened one of its protocols BY_DRIVER.
std::vector<EFI_HANDLE> driversOf(Shell& shell, EFI_HANDLE controller) {
  // Goes through each protocol on the controller and each open recorded for it. A driver that
  // opened two of them BY_DRIVER is listed once, which lets callers use the size as the number of
  // drivers.
  std::vector<EFI_HANDLE> drivers;
  EFI_GUID** protocols = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(boot(shell)->ProtocolsPerHandle(controller, &protocols, &count))) return drivers;
  for (UINTN i = 0; i < count; ++i) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* opens = nullptr;
    UINTN openCount = 0;
    // A protocol whose opens can't be read is passed over, and the others still count.
    if (EFI_ERROR(boot(shell)->OpenProtocolInformation(controller, protocols[i], &opens, &openCount))) continue;
    for (UINTN j = 0; j < openCount; ++j) {
      // Tested as a bit, because a driver may open a protocol BY_DRIVER together with EXCLUSIVE.
      if ((opens[j].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) &&
          std::ranges::find(drivers, opens[j].AgentHandle) == drivers.end()) {
        drivers.push_back(opens[j].AgentHandle);
      }
    }
    boot(shell)->FreePool(opens);
  }
  boot(shell)->FreePool(protocols);
  return drivers;
}

std::u16string imageName(Shell& shell, EFI_HANDLE image) {
  VOID* loaded = nullptr;
  if (EFI_ERROR(boot(shell)->HandleProtocol(image, &gEfiLoadedImageProtocolGuid, &loaded)) || !loaded) return u"";
  const auto* path = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded)->FilePath;
  // An image loaded from memory may have no file path. That takes the same way as an unreadable
  // one and gives an empty name.
  const auto nodes = path ? fw::readDevicePath(path) : std::unexpected(std::string());
  return nodes ? fromAscii(fw::devicePathText(*nodes)) : u"";
}

// "Connect - Handle [3] Result Success.", as the real shell reports each controller.
std::u16string resultLine(std::u16string_view what, Shell& shell, EFI_HANDLE handle, EFI_STATUS status) {
  // The number is looked up when the line is built, which is after the change; a handle gone by
  // then shows as 0.
  return std::u16string(what) + u" - Handle [" + handleNumber(shell, handle) + u"] Result " + statusWords(status) +
         u".\r\n";
}

enum class Change { Connect, Disconnect, Reconnect };

// Reconnect is both steps in turn, and the connect is left out when the disconnect failed, so the
// status returned is that of the last step tried.
EFI_STATUS change(Shell& shell, EFI_HANDLE handle, Change how) {
  EFI_STATUS status = EFI_SUCCESS;
  // With no driver and no child named, every driver managing the handle is stopped.
  if (how != Change::Connect) status = boot(shell)->DisconnectController(handle, nullptr, nullptr);
  if (how != Change::Disconnect && !EFI_ERROR(status))
    status = boot(shell)->ConnectController(handle, nullptr, nullptr, TRUE);
  // Connecting is recursive (the TRUE above), so it also reaches the children that a bus driver
  // creates on the way.
  return status;
}

// Shared by connect, disconnect and reconnect. One operand changes that handle and reports the
// outcome, good or bad; no operand goes over all handles. When a handle is given, -r is accepted
// and makes no difference.
BuiltinResult changeControllers(Shell& shell, Words words, std::u16string_view command, std::u16string_view what,
                                Change how) {
  constexpr std::u16string_view kOptions[] = {u"-r"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.size() > 1) {
    return fail(shell, std::u16string(command) + u": Too many arguments.", kShellInvalidParameter);
  }
  // disconnect and reconnect touch every controller only when -r says so; connect alone connects them all.
  if (parsed->operands.empty() && how != Change::Connect && !parsed->has(u"-r")) {
    return fail(shell, std::u16string(command) + u": Too few arguments.", kShellInvalidParameter);
  }
  if (parsed->operands.size() == 1) {
    const auto handle = handleOf(shell, parsed->operands[0]);
    if (!handle) return invalidArgument(shell, command, parsed->operands[0]);
    const EFI_STATUS status = change(shell, *handle, how);
    shell.print(resultLine(what, shell, *handle, status));
    return shellResult(EFI_ERROR(status) ? kShellNotFound : kShellSuccess);
  }
  // Every controller: what changed is reported, the rest is quiet.
  for (const EFI_HANDLE handle : allHandles(shell)) {
    // The loop runs over a list taken before the first change, so handles made on the way are not
    // visited by it. Disconnect and reconnect pass over handles that no driver manages.
    if (how == Change::Connect || !driversOf(shell, handle).empty()) {
      const EFI_STATUS status = change(shell, handle, how);
      // A connect is reported only if a driver manages the handle afterwards. The other two were
      // tried only on managed handles, so their status is enough.
      if (status == EFI_SUCCESS && (how != Change::Connect || !driversOf(shell, handle).empty())) {
        shell.print(resultLine(what, shell, handle, status));
      }
    }
  }
  // Success whatever the single handles gave, as many have nothing that could be connected.
  return shellResult(kShellSuccess);
}

}  // namespace

// With a number it shows that one handle, without padding; with none it lists them all, the
// numbers right-aligned in three columns.
BuiltinResult dhCommand(Shell& shell, Words words) {
  if (words.size() > 2) return fail(shell, u"dh: Too many arguments.", kShellInvalidParameter);
  if (words.size() == 2) {
    const auto handle = handleOf(shell, words[1]);
    if (!handle) return invalidArgument(shell, u"dh", words[1]);
    shell.print(handleNumber(shell, *handle) + u": " + protocolsLine(shell, *handle) + u"\r\n");
    return shellResult(kShellSuccess);
  }
  std::u16string text = u"Handle dump\r\n";
  for (const EFI_HANDLE handle : allHandles(shell)) {
    text += padLeft(handleNumber(shell, handle), 3) + u": " + protocolsLine(shell, handle) + u"\r\n";
  }
  shell.print(text);
  return shellResult(kShellSuccess);
}

BuiltinResult driversCommand(Shell& shell, Words words) {
  if (words.size() > 1) return fail(shell, u"drivers: Too many arguments.", kShellInvalidParameter);
  std::u16string text = u"DRV VERSION  #D IMAGE NAME\r\n=== ======== == ==========\r\n";
  // Fetched once, since each driver below is compared with the same set of controllers.
  const auto controllers = allHandles(shell);
  for (const EFI_HANDLE handle : handlesWith(shell, gEfiDriverBindingProtocolGuid)) {
    VOID* interface = nullptr;
    if (EFI_ERROR(boot(shell)->HandleProtocol(handle, &gEfiDriverBindingProtocolGuid, &interface))) continue;
    const auto* binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(interface);
    std::size_t managed = 0;
    // driversOf names a driver at most once for each controller, so the sum is the number of
    // controllers managed and not of protocols opened.
    for (const EFI_HANDLE controller : controllers) managed += std::ranges::count(driversOf(shell, controller), handle);
    // The number belongs to the handle that carries the driver binding, while the name comes from
    // the image behind it; the two may be different handles. The version is filled to 8 hex
    // digits, so 0x10 shows as 00000010.
    text += padLeft(handleNumber(shell, handle), 3) + u" " + hexText(binding->Version, "%08llX") + u" " +
            padLeft(managed ? withSeparators(managed) : u"-", 2) + u" " + imageName(shell, binding->ImageHandle) +
            u"\r\n";
  }
  shell.print(text);
  return shellResult(kShellSuccess);
}

BuiltinResult devicesCommand(Shell& shell, Words words) {
  if (words.size() > 1) return fail(shell, u"devices: Too many arguments.", kShellInvalidParameter);
  std::u16string text = u"CTRL #D DEVICE PATH\r\n==== == ===========\r\n";
  for (const EFI_HANDLE handle : allHandles(shell)) {
    const std::u16string path = devicePathOf(shell, handle);
    // Only receives the interface; the test below needs no more than whether the call succeeds.
    VOID* image = nullptr;
    // A device has a device path and is not an image.
    if (path.empty() || !EFI_ERROR(boot(shell)->HandleProtocol(handle, &gEfiLoadedImageProtocolGuid, &image))) continue;
    // Counts the drivers that manage this device, where the same column in driversCommand counts
    // controllers.
    const std::size_t drivers = driversOf(shell, handle).size();
    text += padLeft(handleNumber(shell, handle), 4) + u" " + padLeft(drivers ? withSeparators(drivers) : u"-", 2) +
            u" " + path + u"\r\n";
  }
  shell.print(text);
  return shellResult(kShellSuccess);
}

BuiltinResult loadCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-nc"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.empty()) return fail(shell, u"load: Too few arguments.", kShellInvalidParameter);
  // The files are taken in turn and the first failure ends the command; drivers loaded before it
  // stay loaded.
  for (const auto& typed : parsed->operands) {
    const auto path = shellComponents(shell, typed);
    const auto entry = path ? entryAt(shell, *path) : std::nullopt;
    if (!entry || entry->isFolder()) return cannotOpen(shell, u"load", typed);
    auto devicePath = shell.firmware().volume()->devicePath().then(fw::DevicePath::file(volume::pathText(*path)));
    EFI_HANDLE image = nullptr;
    // Without a source buffer the firmware reads the file itself through the device path. The
    // shell's handle is passed as the parent image.
    EFI_STATUS status = boot(shell)->LoadImage(FALSE, shell.handle(), devicePath.protocol(), nullptr, 0, &image);
    if (EFI_ERROR(status)) {
      return fail(shell, u"load: Image " + shownPath(*path) + u" could not be loaded - " + statusWords(status),
                  kShellLoadError);
    }
    VOID* loaded = nullptr;
    boot(shell)->HandleProtocol(image, &gEfiLoadedImageProtocolGuid, &loaded);
    const auto* loadedImage = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded);
    // The loader chooses the code type from the image's subsystem. An application's is
    // EfiLoaderCode, so it is turned away here, and unloaded again, before any of its code runs.
    if (!loadedImage || loadedImage->ImageCodeType != EfiBootServicesCode) {
      boot(shell)->UnloadImage(image);
      return fail(shell, u"load: Image " + shownPath(*path) + u" is not a driver.", kShellInvalidParameter);
    }
    // Taken before the start: a driver whose entry point returns an error is unloaded, and
    // loadedImage would then point at nothing.
    const std::u16string base = hexText(reinterpret_cast<std::uintptr_t>(loadedImage->ImageBase));
    status = boot(shell)->StartImage(image, nullptr, nullptr);
    shell.print(u"Image " + shownPath(*path) + u" loaded at " + base + u" - " + statusWords(status) + u"\r\n");
    if (EFI_ERROR(status)) return shellResult(kShellLoadError);
    if (!parsed->has(u"-nc")) {
      // A started driver only installs its binding; it manages a device once that is connected.
      // Every handle is tried, and the results are ignored because most tries may well find
      // nothing to do.
      for (const EFI_HANDLE handle : allHandles(shell)) boot(shell)->ConnectController(handle, nullptr, nullptr, TRUE);
    }
  }
  return shellResult(kShellSuccess);
}

BuiltinResult unloadCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-n", u"-v"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.size() != 1) return fail(shell, u"unload: Too few arguments.", kShellInvalidParameter);
  const auto handle = handleOf(shell, parsed->operands[0]);
  if (!handle) return invalidArgument(shell, u"unload", parsed->operands[0]);
  // Taken before the unload, since afterwards the handle may be gone from the database and would
  // be shown as 0.
  const std::u16string number = handleNumber(shell, *handle);
  const EFI_STATUS status = boot(shell)->UnloadImage(*handle);
  shell.print(u"Unload - Handle [" + number + u"] Result " + statusWords(status) + u".\r\n");
  // The result line is printed either way, so a refusal shows the firmware's reason as well as the
  // shell status.
  return shellResult(EFI_ERROR(status) ? kShellAccessDenied : kShellSuccess);
}

// Without an operand this goes over every handle, whether or not -r is given.
BuiltinResult connectCommand(Shell& shell, Words words) {
  return changeControllers(shell, words, u"connect", u"Connect", Change::Connect);
}

BuiltinResult disconnectCommand(Shell& shell, Words words) {
  return changeControllers(shell, words, u"disconnect", u"Disconnect", Change::Disconnect);
}

// With -r, a controller that has no driver is left alone; connect is the command that reaches it.
BuiltinResult reconnectCommand(Shell& shell, Words words) {
  return changeControllers(shell, words, u"reconnect", u"Reconnect", Change::Reconnect);
}

}  // namespace host::shell
