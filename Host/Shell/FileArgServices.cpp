// The EFI Shell 1.x members on lists of files: FileMetaArg expands an
// argument's wildcards into SHELL_FILE_ARG entries on the caller's list, each
// file open (for writing too when the volume lets it) with its parent folder,
// names and EFI_FILE_INFO in pool memory; FreeFileList gives all of it back.
// A name without wildcards that matches nothing still gets its entry, with
// EFI_NOT_FOUND and its parent folder open, so that a command can create it.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellServices.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Shell/Wildcards.h"
#include "Support/Describe.h"

#include <algorithm>
#include <cstddef>

namespace host::shell {
namespace {

Shell& shell() { return activeShell(); }
fw::Pool& pool() { return shell().firmware().pool(); }

SHELL_FILE_ARG* entryOf(LIST_ENTRY* link) {
  return reinterpret_cast<SHELL_FILE_ARG*>(reinterpret_cast<std::byte*>(link) - offsetof(SHELL_FILE_ARG, Link));
}

void freeEntry(SHELL_FILE_ARG* entry) {
  for (EFI_FILE_PROTOCOL* open : {entry->Handle, entry->Parent}) {
    if (EFI_FILE_PROTOCOL* file = shellFile(shell(), open)) file->Close(file);
  }
  // ParentDevicePath is the volume's own.
  for (void* part : {static_cast<void*>(entry->ParentName), static_cast<void*>(entry->FullName),
                     static_cast<void*>(entry->FileName), static_cast<void*>(entry->Info)}) {
    if (part) pool().free(part);
  }
  pool().free(entry);
}

std::expected<EFI_FILE_PROTOCOL*, EFI_STATUS> openOnVolume(const volume::VolumePath& path,
                                                           const volume::OpenRequest& request) {
  fw::VolumeDevice& device = *shell().firmware().volume();
  auto file = device.files().open(volume::pathText(path), request);
  if (!file) return std::unexpected(file.error());
  return device.adopt(std::move(*file));
}

// The entry for one path, found (`found`) or only named; null when the pool runs out.
SHELL_FILE_ARG* makeEntry(const volume::VolumePath& path, bool found) {
  VOID* buffer = nullptr;
  if (pool().allocate(EfiBootServicesData, sizeof(SHELL_FILE_ARG), &buffer) != EFI_SUCCESS) return nullptr;
  auto* entry = static_cast<SHELL_FILE_ARG*>(buffer);
  *entry = SHELL_FILE_ARG{};
  entry->Signature = SHELL_FILE_ARG_SIGNATURE;
  entry->Status = EFI_NOT_FOUND;
  entry->ParentDevicePath = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(shell().firmware().volume()->devicePath().bytes().data()));
  const volume::VolumePath parent(path.begin(), path.end() - (path.empty() ? 0 : 1));
  if (!path.empty()) entry->Parent = openOnVolume(parent, {}).value_or(nullptr);
  entry->ParentName = poolString(pool(), fullName(parent) + (parent.empty() ? u"" : u"\\"));
  entry->FullName = poolString(pool(), fullName(path));
  entry->FileName = poolString(pool(), path.empty() ? u"" : path.back());
  if (!entry->ParentName || !entry->FullName || !entry->FileName) {
    freeEntry(entry);
    return nullptr;
  }
  if (!found) return entry;
  // Read and write where the volume allows both, as the 1.x shell opens what it lists.
  auto opened = openOnVolume(path, {.write = true});
  entry->OpenMode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (!opened) {
    opened = openOnVolume(path, {});
    entry->OpenMode = EFI_FILE_MODE_READ;
  }
  if (!opened) {
    entry->Status = opened.error();
    return entry;
  }
  entry->Handle = *opened;
  const auto info = fileInfo(entry->Handle);
  entry->Status = info ? EFI_SUCCESS : info.error();
  if (info) {
    entry->Info = static_cast<EFI_FILE_INFO*>(poolBytes(pool(), *info));
    if (!entry->Info) {
      freeEntry(entry);
      return nullptr;
    }
  }
  return entry;
}

}  // namespace

EFI_STATUS EFIAPI fileMetaArg1x(CHAR16* arg, LIST_ENTRY* listHead) {
  const EnvironmentCall<"FileMetaArg"> call(arg, listHead);
  const auto typed = readImageString(arg);
  if (!typed || !listHead) return call.returns(EFI_INVALID_PARAMETER);
  // Nothing outside the volume has a name, so nothing there gets an entry.
  const auto components = volumeComponents(shell().environment().currentDirectory(), *typed);
  if (!components) return call.returns(EFI_NOT_FOUND);
  auto paths = expandWildcards(shell().volume().files(), *components);
  const bool found = !paths.empty();
  if (!found) {
    if (std::ranges::any_of(*components, hasWildcard)) return call.returns(EFI_NOT_FOUND);
    paths.push_back(*components);
  }
  std::vector<SHELL_FILE_ARG*> entries;
  for (const auto& path : paths) {
    SHELL_FILE_ARG* entry = makeEntry(path, found);
    if (!entry) {
      std::ranges::for_each(entries, freeEntry);
      return call.returns(EFI_OUT_OF_RESOURCES);
    }
    entries.push_back(entry);
  }
  for (SHELL_FILE_ARG* entry : entries) {
    entry->Link = LIST_ENTRY{listHead, listHead->BackLink};
    listHead->BackLink->ForwardLink = &entry->Link;
    listHead->BackLink = &entry->Link;
  }
  return call.returns(EFI_SUCCESS, entries.size());
}

EFI_STATUS EFIAPI freeFileList1x(LIST_ENTRY* listHead) {
  const EnvironmentCall<"FreeFileList"> call(listHead);
  if (!listHead) return call.returns(EFI_INVALID_PARAMETER);
  for (LIST_ENTRY* link = listHead->ForwardLink; link != listHead;) {
    SHELL_FILE_ARG* entry = entryOf(link);
    // Only what FileMetaArg put there: the list from here on is left as it is.
    if (entry->Signature != SHELL_FILE_ARG_SIGNATURE) {
      listHead->ForwardLink = link;
      link->BackLink = listHead;
      return call.returns(EFI_INVALID_PARAMETER);
    }
    link = link->ForwardLink;
    freeEntry(entry);
  }
  *listHead = LIST_ENTRY{listHead, listHead};
  return call.returns(EFI_SUCCESS);
}

}  // namespace host::shell
