#include "Shell/Builtin/VolumeAccess.h"

#include "Firmware/Firmware.h"
#include "Firmware/VolumeDevice.h"
#include "Shell/Shell.h"
#include "Shell/ShellFiles.h"
#include "Shell/ShellPath.h"

#include <Guid/FileInfo.h>

#include <cstring>

namespace host::shell {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

EntryInfo entryOf(std::span<const std::byte> bytes) {
  EFI_FILE_INFO info;
  std::memcpy(&info, bytes.data(), SIZE_OF_EFI_FILE_INFO);
  std::u16string name((bytes.size() - SIZE_OF_EFI_FILE_INFO) / 2, u'\0');
  std::memcpy(name.data(), bytes.data() + SIZE_OF_EFI_FILE_INFO, name.size() * 2);
  name.resize(std::min(name.find(u'\0'), name.size()));
  return EntryInfo{std::move(name),     info.FileSize,         info.PhysicalSize, info.CreateTime,
                   info.LastAccessTime, info.ModificationTime, info.Attribute};
}

std::expected<OpenFile, EFI_STATUS> openRoot(Shell& shell) {
  EFI_BOOT_SERVICES* boot = shell.firmware().systemTable()->BootServices;
  VOID* interface = nullptr;
  EFI_STATUS status =
      boot->HandleProtocol(shell.firmware().volume()->handle(), &gEfiSimpleFileSystemProtocolGuid, &interface);
  if (EFI_ERROR(status)) return std::unexpected(status);
  auto* fileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_PROTOCOL* root = nullptr;
  status = fileSystem->OpenVolume(fileSystem, &root);
  if (EFI_ERROR(status)) return std::unexpected(status);
  return OpenFile(root);
}

}  // namespace

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (file_) file_->Close(file_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (file_) file_->Close(file_);
}

std::expected<EntryInfo, EFI_STATUS> OpenFile::info() const {
  const auto bytes = fileInfo(file_);
  if (!bytes) return std::unexpected(bytes.error());
  return entryOf(*bytes);
}

EFI_STATUS OpenFile::setInfo(const EntryInfo& entry) const {
  std::vector<std::byte> bytes(SIZE_OF_EFI_FILE_INFO + (entry.name.size() + 1) * 2);
  EFI_FILE_INFO info{};
  info.Size = bytes.size();
  info.FileSize = entry.size;
  info.PhysicalSize = entry.physicalSize;
  info.CreateTime = entry.created;
  info.LastAccessTime = entry.accessed;
  info.ModificationTime = entry.modified;
  info.Attribute = entry.attributes;
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_INFO, entry.name.data(), entry.name.size() * 2);
  return file_->SetInfo(file_, &gEfiFileInfoGuid, bytes.size(), bytes.data());
}

std::expected<std::vector<std::byte>, EFI_STATUS> OpenFile::readAll() const {
  std::vector<std::byte> bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kChunk);
    UINTN size = kChunk;
    const EFI_STATUS status = file_->Read(file_, &size, bytes.data() + at);
    bytes.resize(at + (EFI_ERROR(status) ? 0 : size));
    if (EFI_ERROR(status)) return std::unexpected(status);
    if (size == 0) return bytes;
  }
}

EFI_STATUS OpenFile::writeAll(std::span<const std::byte> data) const {
  while (!data.empty()) {
    UINTN size = std::min(data.size(), kChunk);
    const EFI_STATUS status = file_->Write(file_, &size, const_cast<std::byte*>(data.data()));
    if (EFI_ERROR(status)) return status;
    if (size == 0) return EFI_VOLUME_FULL;
    data = data.subspan(size);
  }
  return EFI_SUCCESS;
}

std::expected<std::vector<EntryInfo>, EFI_STATUS> OpenFile::entries() const {
  std::vector<EntryInfo> entries;
  std::vector<std::byte> buffer(SIZE_OF_EFI_FILE_INFO + 512);
  for (;;) {
    UINTN size = buffer.size();
    EFI_STATUS status = file_->Read(file_, &size, buffer.data());
    if (status == EFI_BUFFER_TOO_SMALL) {
      buffer.resize(size);
      status = file_->Read(file_, &size, buffer.data());
    }
    if (EFI_ERROR(status)) return std::unexpected(status);
    if (size == 0) return entries;
    entries.push_back(entryOf(std::span(buffer).first(size)));
  }
}

EFI_STATUS OpenFile::remove() {
  EFI_FILE_PROTOCOL* file = std::exchange(file_, nullptr);
  return file->Delete(file);
}

std::optional<volume::VolumePath> shellComponents(Shell& shell, std::u16string_view typed) {
  return volumeComponents(shell.environment().currentDirectory(), typed);
}

std::u16string shownPath(const volume::VolumePath& path) { return fullName(path); }

std::expected<OpenFile, EFI_STATUS> openOnVolume(Shell& shell, const volume::VolumePath& path, OpenMode mode) {
  auto root = openRoot(shell);
  if (!root || (path.empty() && mode == OpenMode::Read)) return root;
  constexpr UINT64 kRead = EFI_FILE_MODE_READ;
  constexpr UINT64 kWrite = kRead | EFI_FILE_MODE_WRITE;
  constexpr UINT64 kCreate = kWrite | EFI_FILE_MODE_CREATE;
  const UINT64 openMode = mode == OpenMode::Read ? kRead : mode == OpenMode::Write ? kWrite : kCreate;
  const UINT64 attributes = mode == OpenMode::CreateFolder ? EFI_FILE_DIRECTORY : 0;
  std::u16string name = volume::pathText(path);
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_FILE_PROTOCOL* from = root->handle();
  const EFI_STATUS status = from->Open(from, &file, name.data(), openMode, attributes);
  if (EFI_ERROR(status)) return std::unexpected(status);
  return OpenFile(file);
}

std::optional<EntryInfo> entryAt(Shell& shell, const volume::VolumePath& path) {
  const auto file = openOnVolume(shell, path, OpenMode::Read);
  if (!file) return std::nullopt;
  auto info = file->info();
  return info ? std::optional(std::move(*info)) : std::nullopt;
}

EFI_TIME clockNow(Shell& shell) {
  EFI_TIME now{};
  EFI_RUNTIME_SERVICES* runtime = shell.firmware().systemTable()->RuntimeServices;
  if (EFI_ERROR(runtime->GetTime(&now, nullptr))) return EFI_TIME{};
  return now;
}

}  // namespace host::shell
