// Image services: LoadImage reads an image from the volume or from a buffer
// with the loader the shell uses, StartImage runs it under the same guard,
// and Exit ends the running image at once, from however deep in its calls,
// so that its StartImage or the shell's launch returns its status.
#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/DevicePath.h"
#include "Firmware/Drivers.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"
#include "Support/Utf.h"

#include <Protocol/LoadedImage.h>

#include <algorithm>
#include <cstring>
#include <variant>

namespace host::fw {
namespace {

Images& images() { return activeFirmware().images(); }
Trace& trace() { return activeFirmware().trace(); }

using ExitCall = BootCall<"Exit">;
using StartCall = BootCall<"StartImage">;

// Exit data must be pool memory, since its receiver frees it.
bool isPoolBlock(const VOID* data, UINTN size) {
  const auto blocks = activeFirmware().pool().outstanding();
  return std::ranges::any_of(blocks,
                             [&](const PoolAllocation& block) { return block.address == data && block.size >= size; });
}

struct Refused {
  EFI_STATUS status;
};

// Traces the call; the exit data the running image ends with, or what Exit returns instead.
std::variant<ExitData, Refused> decideExit(const ExitCall& call, EFI_HANDLE imageHandle, UINTN exitDataSize,
                                           CHAR16* exitData) {
  // One loaded and never started is unloaded, and its caller goes on.
  if (images().isLoaded(imageHandle) && !images().isStarted(imageHandle)) {
    images().unload(imageHandle);
    call.returns(EFI_SUCCESS, "unloaded, never started");
    return Refused{EFI_SUCCESS};
  }
  // Only the image running innermost can end itself.
  if (!imageHandle || imageHandle != images().current()) {
    call.returns(EFI_INVALID_PARAMETER, "not the running image");
    return Refused{EFI_INVALID_PARAMETER};
  }
  if (exitData && !isPoolBlock(exitData, exitDataSize)) {
    call.returns(EFI_SUCCESS, "the image ends; ExitData is no pool block: dropped");
    return ExitData{};
  }
  call.returns(EFI_SUCCESS, "the image ends");
  return exitData ? ExitData{exitDataSize, exitData} : ExitData{};
}

// An image LoadImage read, and where it came from.
struct Source {
  pe::PeImage image;
  std::string name;
  ImageOrigin origin;
};

// The path's nodes from `from` on, and an end node.
std::vector<std::byte> pathFrom(const EFI_DEVICE_PATH_PROTOCOL* path, std::size_t from, std::size_t nodesBytes) {
  constexpr std::byte kEnd[] = {std::byte{END_DEVICE_PATH_TYPE}, std::byte{END_ENTIRE_DEVICE_PATH_SUBTYPE},
                                std::byte{sizeof(EFI_DEVICE_PATH_PROTOCOL)}, std::byte{0}};
  const auto* bytes = reinterpret_cast<const std::byte*>(path);
  std::vector<std::byte> copy(bytes + from, bytes + nodesBytes);
  copy.insert(copy.end(), std::begin(kEnd), std::end(kEnd));
  return copy;
}

std::size_t nodesBytes(std::span<const DevicePathNode> nodes) {
  std::size_t bytes = 0;
  for (const auto& node : nodes) bytes += sizeof(EFI_DEVICE_PATH_PROTOCOL) + node.data.size();
  return bytes;
}

// The last component of a volume path: how messages name the image.
std::string fileName(std::u16string_view path) {
  const auto slash = path.find_last_of(u'\\');
  return toUtf8(slash == path.npos ? path : path.substr(slash + 1));
}

// Where a device path leads: the volume's handle and the file path after the
// volume's own nodes, when it begins with them.
struct Located {
  EFI_HANDLE device = nullptr;
  std::size_t deviceBytes = 0;
  std::optional<std::u16string> file;
};

std::expected<Located, EFI_STATUS> locate(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const auto nodes = readDevicePath(path);
  if (!nodes) return std::unexpected(EFI_NOT_FOUND);
  Located located;
  VolumeDevice* volume = activeFirmware().volume();
  const auto split = splitFilePath(path);
  if (volume && split) {
    const auto own = volume->devicePath().bytes();
    const std::size_t ownNodes = own.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL);
    if (split->deviceBytes == ownNodes && std::memcmp(path, own.data(), ownNodes) == 0) {
      located = Located{volume->handle(), ownNodes, split->file};
    }
  }
  return located;
}

std::expected<Source, std::pair<EFI_STATUS, std::string>> readSource(const EFI_DEVICE_PATH_PROTOCOL* path,
                                                                     const VOID* buffer, UINTN size) {
  if (!buffer && !path) return std::unexpected(std::pair(EFI_NOT_FOUND, std::string("no buffer and no device path")));
  Located located;
  std::size_t pathBytes = 0;
  if (path) {
    const auto found = locate(path);
    if (!found) return std::unexpected(std::pair(found.error(), std::string("a device path that does not read")));
    located = *found;
    pathBytes = nodesBytes(*readDevicePath(path));
  }
  const std::string name = located.file ? fileName(*located.file) : "the image in a buffer";
  ImageOrigin origin{located.device, path ? pathFrom(path, located.deviceBytes, pathBytes) : std::vector<std::byte>{},
                     path ? pathFrom(path, 0, pathBytes) : std::vector<std::byte>{}};
  if (buffer) {
    auto image = pe::PeImage::load(std::span(static_cast<const std::byte*>(buffer), size), name);
    if (!image) return std::unexpected(std::pair(image.error().status, image.error().message));
    return Source{std::move(*image), name, std::move(origin)};
  }
  if (!located.file) return std::unexpected(std::pair(EFI_NOT_FOUND, std::string("not a file on FS0:")));
  const auto file = activeFirmware().volume()->files().open(*located.file, {});
  if (!file) return std::unexpected(std::pair(file.error(), toUtf8(*located.file) + ": cannot open"));
  auto image = pe::PeImage::loadOpened(file->descriptor(), name);
  // EFI_UNSUPPORTED for a sound image of the other machine, as firmware answers that cannot run it.
  if (!image) return std::unexpected(std::pair(image.error().status, image.error().message));
  return Source{std::move(*image), name, std::move(origin)};
}

}  // namespace

EFI_STATUS EFIAPI loadImage(BOOLEAN bootPolicy, EFI_HANDLE parentImageHandle, EFI_DEVICE_PATH_PROTOCOL* devicePath,
                            VOID* sourceBuffer, UINTN sourceSize, EFI_HANDLE* imageHandle) {
  const BootCall<"LoadImage"> call(bootPolicy, parentImageHandle, devicePath, sourceBuffer, sourceSize, imageHandle);
  auto& firmware = activeFirmware();
  if (!imageHandle || !firmware.handles().interfaceOf(parentImageHandle, gEfiLoadedImageProtocolGuid)) {
    return call.returns(EFI_INVALID_PARAMETER);
  }
  auto source = readSource(devicePath, sourceBuffer, sourceSize);
  if (!source) return call.returns(source.error().first, TraceValue{}, note(source.error().second));
  *imageHandle = images().load(std::move(source->image), std::move(source->name), parentImageHandle,
                               firmware.systemTable(), std::move(source->origin));
  return call.returns(EFI_SUCCESS, *imageHandle, TraceValue{});
}

namespace {

EFI_STATUS runStartImage(const StartCall& start, EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData) {
  auto& firmware = activeFirmware();
  if (!images().isLoaded(imageHandle) || images().isStarted(imageHandle) || images().isResident(imageHandle)) {
    return start.returns(EFI_INVALID_PARAMETER);
  }
  const std::string name = *images().loadedName(imageHandle);
  const auto call = trace().begin(StartCall::service(), start.arguments());
  const auto end = images().start(imageHandle, firmware.imageTimeout());
  if (!end) {
    trace().end(call, end.error());
    return end.error();
  }
  // Stopped, or ended having misused the pool: EFI_ABORTED, as the shell has it.
  std::string stopped;
  if (!end->outcome) {
    stopped = name + end->outcome.error().lead() + end->outcome.error().describe();
    firmware.diagnose(stopped);
  }
  if (end->misuse) {
    firmware.diagnose(name + " " + *end->misuse);
    stopped += (stopped.empty() ? name + " " : "; ") + *end->misuse;
  }
  const EFI_STATUS status = stopped.empty() ? *end->outcome : EFI_ABORTED;
  // The caller takes the exit data when it asks for it; otherwise it is freed here.
  TraceValue handedBack{};
  if (exitDataSize && exitData) {
    *exitDataSize = end->exitData.size;
    *exitData = end->exitData.data;
    if (end->exitData.data) handedBack = TraceValue(end->exitData.data);
  } else {
    images().discard(end->exitData);
  }
  trace().end(call, status, {note(stopped), handedBack});
  return status;
}

}  // namespace

// An image that reset the system ends the image that started it, too.
EFI_STATUS EFIAPI startImage(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData) {
  const StartCall call(imageHandle, exitDataSize, exitData);
  const EFI_STATUS status = runStartImage(call, imageHandle, exitDataSize, exitData);
  images().endCallerIfEndingAll();
  return status;
}

EFI_STATUS EFIAPI unloadImage(EFI_HANDLE imageHandle) {
  using UnloadCall = BootCall<"UnloadImage">;
  const UnloadCall call(imageHandle);
  // A resident driver goes when its own Unload function agrees.
  if (images().isResident(imageHandle) && !images().isStarted(imageHandle)) {
    auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(
        activeFirmware().handles().interfaceOf(imageHandle, gEfiLoadedImageProtocolGuid));
    if (!loaded || !loaded->Unload) return call.returns(EFI_UNSUPPORTED, "a driver without an Unload function");
    const auto open = trace().begin(UnloadCall::service(), call.arguments());
    const EFI_STATUS status = runUnload(activeFirmware(), imageHandle, loaded->Unload);
    if (status == EFI_SUCCESS) images().unload(imageHandle);
    trace().end(open, status);
    images().endCallerIfEndingAll();
    return status;
  }
  if (images().isLoaded(imageHandle) && !images().isStarted(imageHandle)) {
    images().unload(imageHandle);
    return call.returns(EFI_SUCCESS);
  }
  // A started image could only be unloaded by its Unload function, and applications have none.
  if (activeFirmware().handles().interfaceOf(imageHandle, gEfiLoadedImageProtocolGuid)) {
    return call.returns(EFI_UNSUPPORTED, "started, and it has no Unload function");
  }
  return call.returns(EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI exitImage(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData) {
  // Nothing here needs destroying: ending the image abandons this frame.
  const ExitCall call(imageHandle, exitStatus, exitDataSize, exitData);
  const auto decision = decideExit(call, imageHandle, exitDataSize, exitData);
  if (const auto* refused = std::get_if<Refused>(&decision)) return refused->status;
  images().exitCurrent(exitStatus, std::get<ExitData>(decision));
  __builtin_unreachable();
}

}  // namespace host::fw
