// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL over the volume
// folder, as UEFI 2.x defines them, each call traced with its arguments.
#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/LoudStub.h"
#include "Firmware/ServiceBarrier.h"
#include "Firmware/Services.h"
#include "Firmware/TracedCall.h"
#include "Firmware/VolumeDevice.h"
#include "Support/Describe.h"
#include "Support/EfiTime.h"

#include <Guid/FileInfo.h>
#include <Guid/FileSystemInfo.h>

#include <cstring>
#include <vector>

namespace host::fw {
namespace {

// fileOpen compares OpenMode with these three for equality, so read, read with write, and create
// with both pass, while EFI_FILE_MODE_WRITE alone gets EFI_INVALID_PARAMETER.
constexpr UINT64 kModeRead = EFI_FILE_MODE_READ;
constexpr UINT64 kModeReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kModeCreate = kModeReadWrite | EFI_FILE_MODE_CREATE;
// The longest file name or path an image may pass.
constexpr std::size_t kMaxPathLength = 4096;

// Fields shared between rows. The fields of a row stand in the order of the arguments its method
// gives FileCall, and its second list in the order of the values given to returns() after the
// status.
constexpr TraceField kThis{"This", show::pointer};
constexpr TraceField kBufferSize{"BufferSize", show::pointer};
constexpr TraceField kBufferSizeIn{"*BufferSize", show::decimal, " (", ")"};
constexpr TraceField kBuffer{"Buffer", show::pointer};
// Read, Write and GetInfo overwrite *bufferSize, so the size passed in and the size left on return
// are separate fields.
constexpr TraceField kBufferSizeOut{"*BufferSize", show::decimal};
constexpr TraceField kInformationType{"InformationType", show::guid};

// Declared ahead because the table below names these functions, while their bodies need FileCall,
// which looks up its row in that table.
EFI_STATUS EFIAPI fileOpen(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle, CHAR16* fileName, UINT64 openMode,
                           UINT64 attributes);
EFI_STATUS EFIAPI fileClose(EFI_FILE_PROTOCOL* self);
EFI_STATUS EFIAPI fileDelete(EFI_FILE_PROTOCOL* self);
EFI_STATUS EFIAPI fileRead(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, VOID* buffer);
EFI_STATUS EFIAPI fileWrite(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, VOID* buffer);
EFI_STATUS EFIAPI fileGetPosition(EFI_FILE_PROTOCOL* self, UINT64* position);
EFI_STATUS EFIAPI fileSetPosition(EFI_FILE_PROTOCOL* self, UINT64 position);
EFI_STATUS EFIAPI fileGetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN* bufferSize, VOID* buffer);
EFI_STATUS EFIAPI fileSetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN bufferSize, VOID* buffer);
EFI_STATUS EFIAPI fileFlush(EFI_FILE_PROTOCOL* self);

using File = EFI_FILE_PROTOCOL;
// Revision 1: the asynchronous members after Flush are not offered.
// clang-format off
constexpr auto kFileServices = serviceTable<File>("File", {
    {HOST_SERVICE(File, Open, fileOpen),
     {kThis, {"NewHandle", show::pointer}, {"FileName", show::string}, {"OpenMode", show::hex},
      {"Attributes", show::hex}},
     {{"*NewHandle", show::pointer}}},
    {HOST_SERVICE(File, Close, fileClose), {kThis}},
    {HOST_SERVICE(File, Delete, fileDelete), {kThis}},
    {HOST_SERVICE(File, Read, fileRead), {kThis, kBufferSize, kBufferSizeIn, kBuffer}, {kBufferSizeOut}},
    {HOST_SERVICE(File, Write, fileWrite), {kThis, kBufferSize, kBufferSizeIn, kBuffer}, {kBufferSizeOut}},
    {HOST_SERVICE(File, GetPosition, fileGetPosition), {kThis, {"Position", show::pointer}},
     {{"*Position", show::decimal}}},
    {HOST_SERVICE(File, SetPosition, fileSetPosition), {kThis, {"Position", show::hex}}},
    {HOST_SERVICE(File, GetInfo, fileGetInfo), {kThis, kInformationType, kBufferSize, kBufferSizeIn, kBuffer},
     {kBufferSizeOut}},
    {HOST_SERVICE(File, SetInfo, fileSetInfo), {kThis, kInformationType, {"BufferSize", show::decimal}, kBuffer},
     {},
     "CreateTime cannot be set on Linux and is left as it is"},
    {HOST_SERVICE(File, Flush, fileFlush), {kThis}},
    {HOST_UNPROVIDED(File, OpenEx)},
    {HOST_UNPROVIDED(File, ReadEx)},
    {HOST_UNPROVIDED(File, WriteEx)},
    {HOST_UNPROVIDED(File, FlushEx)},
});
// clang-format on
static_assert(coversSlots(kFileServices.rows, offsetof(EFI_FILE_PROTOCOL, Open), sizeof(EFI_FILE_PROTOCOL)),
              "every EFI_FILE_PROTOCOL member is listed once, in table order");

// The row is found by name at compile time, so no method holds a row number.
template <MemberName Member>
using FileCall = TracedCall<kFileServices, kFileServices.index(Member.view())>;

// Ahead of its table for the same reason as the file methods: the row names it, and its body looks
// the row up.
EFI_STATUS EFIAPI openVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);

using FileSystem = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
// clang-format off
constexpr auto kFileSystemServices = serviceTable<FileSystem>("SimpleFileSystem", {
    {HOST_SERVICE(FileSystem, OpenVolume, openVolume), {kThis, {"Root", show::pointer}}, {{"*Root", show::pointer}}},
});
// clang-format on
// The one member after the 64-bit Revision; on IA32 the structure's alignment pads past it.
static_assert(coversSlots(kFileSystemServices.rows, offsetof(FileSystem, OpenVolume),
                          offsetof(FileSystem, OpenVolume) + sizeof(void*)),
              "every EFI_SIMPLE_FILE_SYSTEM_PROTOCOL member is listed once, in table order");

// Dereferences volume() unchecked, so the methods here need mountVolume to have run first.
VolumeDevice& device() { return *activeFirmware().volume(); }

// Builds an EFI_FILE_INFO with the name right behind the fixed part. SIZE_OF_EFI_FILE_INFO leaves
// the name out, so size() + 1 units of two bytes are added: with 80 fixed bytes, "abc" gives 80 +
// 4 * 2 = 88.
std::vector<std::byte> fileInfoBytes(const volume::FileDetails& details) {
  EFI_FILE_INFO info{};
  info.Size = SIZE_OF_EFI_FILE_INFO + (details.name.size() + 1) * 2;
  info.FileSize = details.size;
  info.PhysicalSize = details.physicalSize;
  info.CreateTime = toEfiTime(details.created);
  info.LastAccessTime = toEfiTime(details.accessed);
  info.ModificationTime = toEfiTime(details.modified);
  info.Attribute = details.attributes;
  // Zero-filled, so the two bytes after the name already are its NUL; the copies below do not
  // reach them.
  std::vector<std::byte> bytes(info.Size);
  // The name starts at SIZE_OF_EFI_FILE_INFO and not at sizeof(EFI_FILE_INFO), which counts the
  // FileName member too.
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_INFO, details.name.data(), details.name.size() * 2);
  return bytes;
}

// Same layout as fileInfoBytes, with the volume label as the tail: after 36 fixed bytes, the label
// "AB" gives 36 + 3 * 2 = 42. An empty label still takes two bytes for its NUL.
std::vector<std::byte> fileSystemInfoBytes(const volume::VolumeFiles& files, const volume::VolumeSpace& space) {
  const std::u16string& label = files.label();
  EFI_FILE_SYSTEM_INFO info{};
  info.Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (label.size() + 1) * 2;
  info.ReadOnly = files.readOnly();
  info.VolumeSize = space.size;
  info.FreeSpace = space.free;
  info.BlockSize = space.blockSize;
  std::vector<std::byte> bytes(info.Size);
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  std::memcpy(bytes.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, label.data(), label.size() * 2);
  return bytes;
}

// The label with no structure ahead of it; the vector's zero fill supplies the NUL.
std::vector<std::byte> labelBytes(const std::u16string& label) {
  std::vector<std::byte> bytes((label.size() + 1) * 2);
  std::memcpy(bytes.data(), label.data(), label.size() * 2);
  return bytes;
}

// Hands `bytes` over the way GetInfo and directory reads do: the size
// needed always, the bytes only when they fit.
EFI_STATUS giveBytes(const std::vector<std::byte>& bytes, UINTN* bufferSize, VOID* buffer) {
  // Saved first, since the next line overwrites it with the size needed. The callers have checked
  // that bufferSize is not null.
  const UINTN available = *bufferSize;
  *bufferSize = bytes.size();
  // The size is tested before the pointer, so an image can ask with size 0 and a null buffer: for
  // 88 bytes it gets EFI_BUFFER_TOO_SMALL with *bufferSize at 88, and can call again with room.
  if (available < bytes.size()) return EFI_BUFFER_TOO_SMALL;
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return EFI_SUCCESS;
}

// A NUL-terminated string inside `size` bytes of image memory.
std::optional<std::u16string> stringWithin(const VOID* at, std::size_t size) {
  // Copying into 16-bit units first means `at` needs no alignment. An odd last byte is dropped: a
  // size of 7 gives 3 units.
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), at, text.size() * 2);
  const auto nul = text.find(u'\0');
  // Text with no NUL in range is refused, which includes sizes 0 and 1. What follows the first NUL
  // is ignored: A, NUL, B gives "A".
  if (nul == text.npos) return std::nullopt;
  text.resize(nul);
  return text;
}

// Opens the root directory and gives it to the device, whose adopt() returns the protocol the
// image sees. *root is written only on success.
EFI_STATUS EFIAPI openVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
  const TracedCall<kFileSystemServices, kFileSystemServices.index("OpenVolume")> call(self, root);
  if (!device().isOurs(self) || !root) return call.returns(EFI_INVALID_PARAMETER);
  auto file = device().files().openRoot();
  if (!file) return call.returns(file.error());
  *root = device().adopt(std::move(*file));
  return call.returns(EFI_SUCCESS, *root);
}

// Checks the arguments before it opens anything, resolves the name against a base directory and
// hands the opened file to the device. On failure *newHandle stays as it was.
EFI_STATUS EFIAPI fileOpen(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle, CHAR16* fileName, UINT64 openMode,
                           UINT64 attributes) {
  const FileCall<"Open"> call(self, newHandle, fileName, openMode, attributes);
  const auto name = readImageString(fileName, kMaxPathLength);
  volume::File* from = device().fileOf(self);
  const bool create = openMode == kModeCreate;
  // Attributes are checked here only for a create; bits outside EFI_FILE_VALID_ATTR do not make a
  // plain open fail this test.
  if (!from || !newHandle || !name || (openMode != kModeRead && openMode != kModeReadWrite && !create) ||
      (create && (attributes & ~EFI_FILE_VALID_ATTR) != 0)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  // A name is taken from the directory This is, or from the one holding This.
  volume::VolumePath base = from->path();
  // Drops the file's own name from the copied path: with This at \EFI\a.txt, the name b.txt is
  // looked up in \EFI.
  if (!from->isDirectory()) base.pop_back();
  // Both modes other than plain read ask for write access. Directory and read-only become flags of
  // their own, and the kept attributes travel as bits.
  const volume::OpenRequest request{openMode != kModeRead, create, (attributes & EFI_FILE_DIRECTORY) != 0,
                                    (attributes & EFI_FILE_READ_ONLY) != 0, attributes & volume::kKeptAttributes};
  auto file = device().files().open(*name, request, base);
  if (!file) return call.returns(file.error());
  *newHandle = device().adopt(std::move(*file));
  return call.returns(EFI_SUCCESS, *newHandle);
}

EFI_STATUS EFIAPI fileClose(EFI_FILE_PROTOCOL* self) {
  if (!device().fileOf(self)) return FileCall<"Close">(self).returns(EFI_INVALID_PARAMETER);
  // The image may not use self after this; the line below passes on only the pointer.
  device().release(self);
  return FileCall<"Close">(self).returns(EFI_SUCCESS);
}

EFI_STATUS EFIAPI fileDelete(EFI_FILE_PROTOCOL* self) {
  volume::File* file = device().fileOf(self);
  if (!file) return FileCall<"Delete">(self).returns(EFI_INVALID_PARAMETER);
  const EFI_STATUS status = file->remove();
  // Released whatever remove() returned: Delete closes the handle even when it fails, and the
  // status tells the image about the file.
  device().release(self);
  return FileCall<"Delete">(self).returns(status);
}

// A directory gives one entry a call, as an EFI_FILE_INFO; a file gives up to *bufferSize bytes.
// On success *bufferSize is the number of bytes given, and for an entry that does not fit it is
// the size needed.
EFI_STATUS EFIAPI fileRead(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, VOID* buffer) {
  // Built before anything changes, so that the trace has *bufferSize as the image passed it.
  const FileCall<"Read"> call(self, bufferSize, fw::pointee(bufferSize), buffer);
  volume::File* file = device().fileOf(self);
  // A null buffer is accepted with size 0: a directory then reports the size its entry needs, and
  // a file reads into an empty span.
  if (!file || !bufferSize || (!buffer && *bufferSize != 0)) return call.returns(EFI_INVALID_PARAMETER);
  if (file->isDirectory()) {
    // Looks at the entry without moving past it, as it may turn out not to fit.
    const auto entry = file->peekEntry();
    if (!entry) return call.returns(entry.error());
    // The end of the directory is a success with size 0, not an error.
    if (!*entry) {
      *bufferSize = 0;
      return call.returns(EFI_SUCCESS, *bufferSize);
    }
    const EFI_STATUS status = giveBytes(fileInfoBytes(**entry), bufferSize, buffer);
    // Moves on only once the entry is delivered; after EFI_BUFFER_TOO_SMALL the next call offers
    // the same entry again.
    if (status == EFI_SUCCESS) file->nextEntry();
    return call.returns(status, *bufferSize);
  }
  // A short read is a success: if 100 bytes are asked for and 30 come, *bufferSize becomes 30.
  const auto read = file->read(std::span(static_cast<std::byte*>(buffer), *bufferSize));
  if (!read) return call.returns(read.error());
  *bufferSize = *read;
  return call.returns(EFI_SUCCESS, *bufferSize);
}

EFI_STATUS EFIAPI fileWrite(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, VOID* buffer) {
  const FileCall<"Write"> call(self, bufferSize, fw::pointee(bufferSize), buffer);
  volume::File* file = device().fileOf(self);
  if (!file || !bufferSize || (!buffer && *bufferSize != 0)) return call.returns(EFI_INVALID_PARAMETER);
  // write() reports a count beside its status, so *bufferSize is updated even when the status is
  // an error.
  const auto written = file->write(std::span(static_cast<const std::byte*>(buffer), *bufferSize));
  *bufferSize = written.bytes;
  return call.returns(written.status, *bufferSize);
}

EFI_STATUS EFIAPI fileGetPosition(EFI_FILE_PROTOCOL* self, UINT64* position) {
  const FileCall<"GetPosition"> call(self, position);
  volume::File* file = device().fileOf(self);
  if (!file || !position) return call.returns(EFI_INVALID_PARAMETER);
  // An error here goes back to the image with *position untouched.
  const auto at = file->position();
  if (!at) return call.returns(at.error());
  *position = *at;
  return call.returns(EFI_SUCCESS, *at);
}

EFI_STATUS EFIAPI fileSetPosition(EFI_FILE_PROTOCOL* self, UINT64 position) {
  volume::File* file = device().fileOf(self);
  if (!file) return FileCall<"SetPosition">(self, position).returns(EFI_INVALID_PARAMETER);
  // The volume file decides whether the position is acceptable, and its error is returned
  // unchanged.
  const auto moved = file->setPosition(position);
  return FileCall<"SetPosition">(self, position).returns(moved ? EFI_SUCCESS : moved.error());
}

// Picks the answer by GUID, builds it whole in `bytes`, then leaves the fit to giveBytes. A null
// buffer is not refused up front, since it may come with a query for the size. Errors before
// giveBytes leave *bufferSize as it was.
EFI_STATUS EFIAPI fileGetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN* bufferSize, VOID* buffer) {
  const FileCall<"GetInfo"> call(self, type, bufferSize, fw::pointee(bufferSize), buffer);
  volume::File* file = device().fileOf(self);
  if (!file || !type || !bufferSize) return call.returns(EFI_INVALID_PARAMETER);
  std::vector<std::byte> bytes;
  if (sameGuid(*type, gEfiFileInfoGuid)) {
    const auto details = file->details();
    if (!details) return call.returns(details.error());
    bytes = fileInfoBytes(*details);
  } else if (sameGuid(*type, gEfiFileSystemInfoGuid)) {
    // Taken from the volume and not from `file`, which serves here only to show that the handle is
    // valid.
    const auto space = device().files().space();
    if (!space) return call.returns(space.error());
    bytes = fileSystemInfoBytes(device().files(), *space);
  } else if (sameGuid(*type, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    bytes = labelBytes(device().files().label());
  } else {
    return call.returns(EFI_UNSUPPORTED);
  }
  const EFI_STATUS status = giveBytes(bytes, bufferSize, buffer);
  return call.returns(status, *bufferSize);
}

// What an EFI_FILE_INFO asks to change of `file`, checked as SetInfo checks it.
std::expected<volume::FileChange, EFI_STATUS> changeOf(const volume::File& file, UINTN bufferSize, const VOID* buffer) {
  // The least that can be valid is the fixed part and a lone NUL: 80 + 2 = 82 bytes.
  if (bufferSize < SIZE_OF_EFI_FILE_INFO + 2) return std::unexpected(EFI_BAD_BUFFER_SIZE);
  EFI_FILE_INFO info;
  // Fills the fixed part only; info.FileName stays unset, and the name is read from `buffer`
  // instead.
  std::memcpy(&info, buffer, SIZE_OF_EFI_FILE_INFO);
  // Size is the image's own claim and sets the length of the name area, so it must fit in
  // bufferSize: a Size of 84 leaves 4 bytes, one character and its NUL. The lower bound keeps the
  // subtraction below from wrapping.
  if (info.Size < SIZE_OF_EFI_FILE_INFO + 2 || info.Size > bufferSize) return std::unexpected(EFI_BAD_BUFFER_SIZE);
  const auto name = stringWithin(static_cast<const std::byte*>(buffer) + SIZE_OF_EFI_FILE_INFO,
                                 static_cast<std::size_t>(info.Size) - SIZE_OF_EFI_FILE_INFO);
  if (!name || (info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) return std::unexpected(EFI_INVALID_PARAMETER);
  // The present state is the baseline: name, size and attributes enter the change only where they
  // differ from it. Times enter whenever they are not zero.
  const auto now = file.details();
  if (!now) return std::unexpected(now.error());
  // SetInfo cannot turn a file into a directory or the reverse, so this bit has to match.
  if ((info.Attribute & EFI_FILE_DIRECTORY) != (now->attributes & EFI_FILE_DIRECTORY)) {
    return std::unexpected(EFI_ACCESS_DENIED);
  }
  volume::FileChange change;
  if (*name != now->name) change.name = *name;
  // The FileSize given for a directory is ignored.
  if (!file.isDirectory() && info.FileSize != now->size) change.size = info.FileSize;
  // A time of all zeros leaves the time as it is; CreateTime cannot be set on the host.
  for (const auto& [time, into] :
       {std::pair{&info.LastAccessTime, &change.accessed}, std::pair{&info.ModificationTime, &change.modified}}) {
    if (isZeroTime(*time)) continue;
    const auto host = fromEfiTime(*time);
    // One bad time refuses the whole request, and nothing has been applied yet.
    if (!host) return std::unexpected(EFI_INVALID_PARAMETER);
    *into = *host;
  }
  const bool readOnly = (info.Attribute & EFI_FILE_READ_ONLY) != 0;
  if (readOnly != ((now->attributes & EFI_FILE_READ_ONLY) != 0)) change.readOnly = readOnly;
  const std::uint64_t kept = info.Attribute & volume::kKeptAttributes;
  // The kept bits are compared as a group: one that differs passes on the whole new set.
  if (kept != (now->attributes & volume::kKeptAttributes)) change.kept = kept;
  return change;
}

// Serves both label requests. `offset` is where the label starts: 0 for the bare label, or past
// the fixed part of an EFI_FILE_SYSTEM_INFO, whose other fields are not read.
EFI_STATUS setLabel(UINTN bufferSize, const VOID* buffer, std::size_t offset) {
  // Leaves room for at least the NUL, so an offset of 36 needs 38 bytes, and keeps bufferSize -
  // offset from wrapping.
  if (bufferSize < offset + 2) return EFI_BAD_BUFFER_SIZE;
  const auto label = stringWithin(static_cast<const std::byte*>(buffer) + offset, bufferSize - offset);
  if (!label) return EFI_INVALID_PARAMETER;
  // Comes after the format checks, so a malformed buffer is reported as such on a read-only volume
  // too.
  if (device().files().readOnly()) return EFI_WRITE_PROTECTED;
  device().files().setLabel(*label);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI fileSetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID* type, UINTN bufferSize, VOID* buffer) {
  const FileCall<"SetInfo"> call(self, type, bufferSize, buffer);
  volume::File* file = device().fileOf(self);
  if (!file || !type || !buffer) return call.returns(EFI_INVALID_PARAMETER);
  if (sameGuid(*type, gEfiFileInfoGuid)) {
    // changeOf only reads; the file is touched by change() below, once the whole request has
    // passed.
    const auto change = changeOf(*file, bufferSize, buffer);
    if (!change) return call.returns(change.error());
    const auto changed = file->change(*change);
    return call.returns(changed ? EFI_SUCCESS : changed.error());
  }
  if (sameGuid(*type, gEfiFileSystemInfoGuid)) {
    return call.returns(setLabel(bufferSize, buffer, SIZE_OF_EFI_FILE_SYSTEM_INFO));
  }
  if (sameGuid(*type, gEfiFileSystemVolumeLabelInfoIdGuid)) return call.returns(setLabel(bufferSize, buffer, 0));
  return call.returns(EFI_UNSUPPORTED);
}

EFI_STATUS EFIAPI fileFlush(EFI_FILE_PROTOCOL* self) {
  volume::File* file = device().fileOf(self);
  if (!file) return FileCall<"Flush">(self).returns(EFI_INVALID_PARAMETER);
  // Reached only with a known handle; an error goes to the image as it is.
  const auto flushed = file->flush();
  return FileCall<"Flush">(self).returns(flushed ? EFI_SUCCESS : flushed.error());
}

}  // namespace

void bindFileSystem(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& protocol) {
  // Set by hand, because the table's one row covers OpenVolume and not the Revision before it.
  protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  bindTable<kFileSystemServices>(protocol);
}

std::vector<SlotState> slotStates(const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& protocol) {
  return slotStatesOf<kFileSystemServices>(protocol);
}

ServiceListing fileSystemServiceListing() { return listingOf<kFileSystemServices>(); }

std::vector<SlotState> slotStates(const EFI_FILE_PROTOCOL& protocol) { return slotStatesOf<kFileServices>(protocol); }

ServiceListing fileServiceListing() { return listingOf<kFileServices>(); }

void bindFile(EFI_FILE_PROTOCOL& protocol) {
  bindTable<kFileServices>(protocol);
  // Revision lies before Open, where the rows of kFileServices start, so it is set apart from the
  // table.
  protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
}

}  // namespace host::fw
