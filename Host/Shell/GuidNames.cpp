#include "Shell/GuidNames.h"

#include "Support/CaseFold.h"
#include "Support/Describe.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiskIo.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PartitionInfo.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>
#include <Protocol/UnicodeCollation.h>

#include <algorithm>

namespace host::shell {
namespace {

struct Known {
  const EFI_GUID* guid;
  std::u16string_view name;
};

constexpr Known kKnown[] = {
    {&gEfiLoadedImageProtocolGuid, u"LoadedImage"},
    {&gEfiLoadedImageDevicePathProtocolGuid, u"LoadedImageDevicePath"},
    {&gEfiDevicePathProtocolGuid, u"DevicePath"},
    {&gEfiSimpleFileSystemProtocolGuid, u"SimpleFileSystem"},
    {&gEfiBlockIoProtocolGuid, u"BlockIo"},
    {&gEfiDiskIoProtocolGuid, u"DiskIo"},
    {&gEfiPartitionInfoProtocolGuid, u"PartitionInfo"},
    {&gEfiGraphicsOutputProtocolGuid, u"GraphicsOutput"},
    {&gEfiDriverBindingProtocolGuid, u"DriverBinding"},
    {&gEfiSimpleTextOutProtocolGuid, u"SimpleTextOut"},
    {&gEfiSimpleTextInProtocolGuid, u"SimpleTextIn"},
    {&gEfiShellProtocolGuid, u"Shell"},
    {&gEfiShellParametersProtocolGuid, u"ShellParameters"},
    {&gEfiShellEnvironment2Guid, u"ShellEnvironment2"},
    {&gEfiShellEnvironment2ExtGuid, u"ShellEnvironment2Ext"},
    {&gEfiShellInterfaceGuid, u"ShellInterface"},
    {&gEfiUnicodeCollationProtocolGuid, u"UnicodeCollation"},
    {&gEfiUnicodeCollation2ProtocolGuid, u"UnicodeCollation2"},
};

}  // namespace

GuidNames::GuidNames() {
  for (const auto& known : kKnown) entries_.push_back(Entry{*known.guid, std::u16string(known.name)});
}

const std::u16string* GuidNames::nameOf(const EFI_GUID& guid) const {
  const auto found = std::ranges::find_if(entries_, [&](const Entry& entry) { return sameGuid(entry.guid, guid); });
  return found == entries_.end() ? nullptr : &found->name;
}

const EFI_GUID* GuidNames::guidOf(std::u16string_view name) const {
  const auto found =
      std::ranges::find_if(entries_, [&](const Entry& entry) { return equalIgnoringCase(entry.name, name); });
  return found == entries_.end() ? nullptr : &found->guid;
}

// Checks both directions, which keeps the table one to one: after "Shell" is taken, "SHELL" is
// refused even for a new GUID, and a known GUID cannot gain a second name.
bool GuidNames::add(const EFI_GUID& guid, std::u16string_view name) {
  if (nameOf(guid) || guidOf(name)) return false;
  entries_.push_back(Entry{guid, std::u16string(name)});
  return true;
}

}  // namespace host::shell
