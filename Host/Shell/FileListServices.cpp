// The shell members on lists of files: FindFiles, FindFilesInDir,
// OpenFileList, FreeFileList and RemoveDupInFileList. A list is a head
// EFI_SHELL_FILE_INFO whose Link holds the entries, each with its names, an
// open handle and its EFI_FILE_INFO, all in pool memory that FreeFileList
// gives back.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellServices.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Shell/Wildcards.h"
#include "Support/CaseFold.h"
#include "Support/Describe.h"

#include <algorithm>

namespace host::shell {

namespace {

// The members are plain C functions with no context argument, so the active shell is looked up
// anew on every call.
Shell& shell() { return activeShell(); }
fw::Pool& pool() { return shell().firmware().pool(); }

// The cast holds only because Link is the first member of EFI_SHELL_FILE_INFO, so an entry and its
// link share one address.
EFI_SHELL_FILE_INFO* nodeOf(LIST_ENTRY* link) { return reinterpret_cast<EFI_SHELL_FILE_INFO*>(link); }

// An empty list is a head whose two links point at itself. That lets append() work without a
// special case for the first entry, and makes the walks below end at once when there is nothing to
// visit.
EFI_SHELL_FILE_INFO* newHead() {
  auto* head =
      static_cast<EFI_SHELL_FILE_INFO*>(poolBytes(pool(), std::vector<std::byte>(sizeof(EFI_SHELL_FILE_INFO))));
  if (!head) return nullptr;
  *head = EFI_SHELL_FILE_INFO{{&head->Link, &head->Link}, EFI_SUCCESS, nullptr, nullptr, nullptr, nullptr};
  return head;
}

// Closes the file and then frees the three parts and the entry itself. A handle that shellFile
// does not recognise is skipped, and so are parts that are null, which lets this take an entry
// append() could only half fill. It leaves the neighbours' links alone: the entry must be unlinked
// first, or the whole list dropped.
void freeNode(EFI_SHELL_FILE_INFO* node) {
  if (EFI_FILE_PROTOCOL* file = shellFile(shell(), node->Handle)) file->Close(file);
  for (const void* part : {static_cast<const void*>(node->FullName), static_cast<const void*>(node->FileName),
                           static_cast<const void*>(node->Info)}) {
    if (part) pool().free(const_cast<void*>(part));
  }
  pool().free(node);
}

// Joins the two neighbours to each other. The entry's own links stay as they were, and its memory
// is still the caller's to free.
void unlink(EFI_SHELL_FILE_INFO* node) {
  node->Link.BackLink->ForwardLink = node->Link.ForwardLink;
  node->Link.ForwardLink->BackLink = node->Link.BackLink;
}

void freeList(EFI_SHELL_FILE_INFO* head) {
  for (LIST_ENTRY* link = head->Link.ForwardLink; link != &head->Link;) {
    // Read before freeNode, because the link lies inside the memory that is about to be freed.
    LIST_ENTRY* next = link->ForwardLink;
    freeNode(nodeOf(link));
    link = next;
  }
  pool().free(head);
}

// One entry, its file opened as asked, at the end of the list.
EFI_STATUS append(EFI_SHELL_FILE_INFO* head, const volume::VolumePath& path, const volume::OpenRequest& request) {
  fw::VolumeDevice& device = *shell().firmware().volume();
  auto file = device.files().open(volume::pathText(path), request);
  if (!file) return file.error();
  // From here on the open handle belongs to this function, so each early return below has to close
  // it. Once the entry is linked, freeNode closes it instead.
  EFI_FILE_PROTOCOL* handle = device.adopt(std::move(*file));
  const auto info = fileInfo(handle);
  if (!info) {
    handle->Close(handle);
    return info.error();
  }
  auto* node =
      static_cast<EFI_SHELL_FILE_INFO*>(poolBytes(pool(), std::vector<std::byte>(sizeof(EFI_SHELL_FILE_INFO))));
  if (!node) {
    handle->Close(handle);
    return EFI_OUT_OF_RESOURCES;
  }
  *node = EFI_SHELL_FILE_INFO{{&head->Link, head->Link.BackLink},
                              EFI_SUCCESS,
                              poolString(pool(), fullName(path)),
                              poolString(pool(), path.empty() ? u"" : path.back()),
                              handle,
                              static_cast<EFI_FILE_INFO*>(poolBytes(pool(), *info))};
  // The old tail must be reached through the head's BackLink before the next line overwrites it.
  // On an empty list the old tail is the head itself, so this sets the head's ForwardLink.
  head->Link.BackLink->ForwardLink = &node->Link;
  head->Link.BackLink = &node->Link;
  // Tested only after linking: an entry whose strings or info could not be allocated is already on
  // the list, where freeList will find it and release its handle and remaining parts.
  return node->FullName && node->FileName && node->Info ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// The files of `paths` on a list: a new one, or `*list` when it has one.
EFI_STATUS listFiles(const std::vector<volume::VolumePath>& paths, const volume::OpenRequest& request,
                     EFI_SHELL_FILE_INFO** list) {
  // Finding nothing is an error rather than an empty list, and no head is allocated for it.
  if (paths.empty()) return EFI_NOT_FOUND;
  const bool fresh = *list == nullptr;
  EFI_SHELL_FILE_INFO* head = fresh ? newHead() : *list;
  if (!head) return EFI_OUT_OF_RESOURCES;
  for (const auto& path : paths) {
    if (const EFI_STATUS status = append(head, path, request); status != EFI_SUCCESS) {
      // Only a list made here is taken back, and `*list` is then still null. A list the caller
      // brought is kept, together with any entries this call had already added.
      if (fresh) freeList(head);
      return status;
    }
  }
  *list = head;
  return EFI_SUCCESS;
}

// The status, with the list and its length when there is one.
template <class Call>
EFI_STATUS returnsList(const Call& call, EFI_STATUS status, EFI_SHELL_FILE_INFO* head) {
  if (status != EFI_SUCCESS) return call.returns(status);
  std::size_t count = 0;
  for (LIST_ENTRY* link = head->Link.ForwardLink; link != &head->Link; link = link->ForwardLink) ++count;
  return call.returns(status, head, count);
}

}  // namespace

EFI_STATUS EFIAPI findFiles(const CHAR16* filePattern, EFI_SHELL_FILE_INFO** fileList) {
  const ShellCall<"FindFiles"> call(filePattern, fileList);
  const auto pattern = readImageString(filePattern);
  if (!pattern || !fileList) return call.returns(EFI_INVALID_PARAMETER);
  *fileList = nullptr;
  const auto components = volumeComponents(shell().environment().currentDirectory(), *pattern);
  const EFI_STATUS status =
      components ? listFiles(expandWildcards(shell().volume().files(), *components), {}, fileList) : EFI_NOT_FOUND;
  return returnsList(call, status, *fileList);
}

EFI_STATUS EFIAPI openFileList(CHAR16* path, UINT64 openMode, EFI_SHELL_FILE_INFO** fileList) {
  const ShellCall<"OpenFileList"> call(path, openMode, fileList);
  const auto pattern = readImageString(path);
  constexpr UINT64 kRead = EFI_FILE_MODE_READ;
  constexpr UINT64 kReadWrite = kRead | EFI_FILE_MODE_WRITE;
  if (!pattern || !fileList || (openMode != kRead && openMode != kReadWrite)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  const auto components = volumeComponents(shell().environment().currentDirectory(), *pattern);
  const volume::OpenRequest request{
      .write = openMode == kReadWrite, .create = false, .directory = false, .readOnly = false};
  const EFI_STATUS status =
      components ? listFiles(expandWildcards(shell().volume().files(), *components), request, fileList) : EFI_NOT_FOUND;
  return returnsList(call, status, *fileList);
}

EFI_STATUS EFIAPI findFilesInDir(SHELL_FILE_HANDLE directory, EFI_SHELL_FILE_INFO** fileList) {
  const ShellCall<"FindFilesInDir"> call(directory, fileList);
  volume::File* folder = shell().firmware().volume()->fileOf(static_cast<EFI_FILE_PROTOCOL*>(directory));
  if (!folder || !folder->isDirectory() || !fileList) return call.returns(EFI_INVALID_PARAMETER);
  *fileList = nullptr;
  std::vector<volume::VolumePath> paths;
  for (const auto& name : namesIn(shell().volume().files(), folder->path())) {
    auto path = folder->path();
    path.push_back(name);
    paths.push_back(std::move(path));
  }
  const EFI_STATUS status = listFiles(paths, {}, fileList);
  return returnsList(call, status, *fileList);
}

EFI_STATUS EFIAPI freeFileList(EFI_SHELL_FILE_INFO** fileList) {
  const ShellCall<"FreeFileList"> call(fileList);
  if (!fileList || !*fileList) return call.returns(EFI_INVALID_PARAMETER);
  freeList(*fileList);
  *fileList = nullptr;
  return call.returns(EFI_SUCCESS);
}

EFI_STATUS EFIAPI removeDupInFileList(EFI_SHELL_FILE_INFO** fileList) {
  const ShellCall<"RemoveDupInFileList"> call(fileList);
  if (!fileList || !*fileList) return call.returns(EFI_INVALID_PARAMETER);
  EFI_SHELL_FILE_INFO* head = *fileList;
  for (LIST_ENTRY* link = head->Link.ForwardLink; link != &head->Link; link = link->ForwardLink) {
    const auto name = readImageString(nodeOf(link)->FullName);
    for (LIST_ENTRY* other = link->ForwardLink; other != &head->Link;) {
      LIST_ENTRY* next = other->ForwardLink;
      const auto otherName = readImageString(nodeOf(other)->FullName);
      if (name && otherName && equalIgnoringCase(*name, *otherName)) {
        unlink(nodeOf(other));
        freeNode(nodeOf(other));
      }
      other = next;
    }
  }
  return returnsList(call, EFI_SUCCESS, head);
}

}  // namespace host::shell
