#include "Firmware/Images.h"

#include "Support/Describe.h"

#include <algorithm>

namespace host::fw {

ImageEnd Images::run(EFI_HANDLE handle, EFI_IMAGE_ENTRY_POINT entry, EFI_SYSTEM_TABLE* systemTable,
                     const isolation::RunningImage& image, const isolation::ImageStack& stack,
                     std::chrono::milliseconds timeout) {
  if (started_.size() == isolation::kMaxRunningImages) return ImageEnd{EFI_OUT_OF_RESOURCES, {}, std::nullopt};
  const EFI_TPL tpl = events_.tpl();
  const std::size_t depth = started_.size();
  started_.push_back(Started{handle, image, {}});
  pool_.imageStarted(image.name);
  auto outcome = isolation::runContained(entry, handle, systemTable, image, stack, timeout);
  pool_.imageEnded();
  // Misuse of the pool shows once the image is done with it.
  auto misuse = pool_.audit(static_cast<unsigned>(depth + 1), image.name);
  const auto note = [&misuse](const std::string& what) { misuse = misuse ? *misuse + "; " + what : what; };
  if (endingWhy_) {
    note(*endingWhy_);
    endingWhy_.reset();
  } else if (bootServicesGone_ && !endingAll_) {
    // Whatever way an image ends once boot services are gone, no image that started it may go on.
    if (outcome) note("returned after ExitBootServices: there is nothing to return to, the run ends");
    endingAll_ = EFI_ABORTED;
  }
  // A stopped image leaves nothing above its own entry.
  const ExitData exitData = started_[depth].exitData;
  started_.resize(depth);
  events_.imageEnded(handle, tpl);
  return ImageEnd{std::move(outcome), exitData, std::move(misuse)};
}

EFI_HANDLE Images::load(pe::PeImage image, std::string name, EFI_HANDLE parent, EFI_SYSTEM_TABLE* systemTable,
                        ImageOrigin origin) {
  auto& loaded = *loaded_.emplace_back(
      std::make_unique<Loaded>(Loaded{nullptr, std::move(name), std::move(image), std::move(origin), {}}));
  auto* filePath = loaded.origin.filePath.empty()
                       ? nullptr
                       : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(loaded.origin.filePath.data());
  loaded.protocol = EFI_LOADED_IMAGE_PROTOCOL{EFI_LOADED_IMAGE_PROTOCOL_REVISION,
                                              parent,
                                              systemTable,
                                              loaded.origin.device,
                                              filePath,
                                              nullptr,
                                              0,
                                              nullptr,
                                              reinterpret_cast<VOID*>(loaded.image.base()),
                                              loaded.image.size(),
                                              loaded.image.isDriver() ? EfiBootServicesCode : EfiLoaderCode,
                                              loaded.image.isDriver() ? EfiBootServicesData : EfiLoaderData,
                                              nullptr};
  handles_.install(&loaded.handle, &gEfiLoadedImageProtocolGuid, &loaded.protocol);
  // Installed with a null interface when the image came from a buffer alone, as UEFI has it.
  handles_.install(&loaded.handle, &gEfiLoadedImageDevicePathProtocolGuid,
                   loaded.origin.devicePath.empty() ? nullptr : loaded.origin.devicePath.data());
  return loaded.handle;
}

Images::Loaded* Images::findLoaded(EFI_HANDLE handle) const {
  const auto found = std::ranges::find_if(loaded_, [handle](const auto& loaded) { return loaded->handle == handle; });
  return found == loaded_.end() ? nullptr : found->get();
}

const std::string* Images::loadedName(EFI_HANDLE handle) const {
  const Loaded* loaded = findLoaded(handle);
  return loaded ? &loaded->name : nullptr;
}

std::expected<ImageEnd, EFI_STATUS> Images::start(EFI_HANDLE handle, std::chrono::milliseconds timeout) {
  Loaded* loaded = findLoaded(handle);
  auto stack = isolation::ImageStack::create();
  if (!stack) return std::unexpected(EFI_OUT_OF_RESOURCES);
  const pe::PeImage& image = loaded->image;
  auto end = run(handle, image.entry(), loaded->protocol.SystemTable, {loaded->name, image.base(), image.size()},
                 *stack, timeout);
  if (image.isDriver() && end.outcome && *end.outcome == EFI_SUCCESS && !end.misuse) {
    loaded->resident = true;
  } else {
    unload(handle);
  }
  return end;
}

bool Images::isResident(EFI_HANDLE handle) const {
  const Loaded* loaded = findLoaded(handle);
  return loaded && loaded->resident;
}

std::optional<isolation::RunningImage> Images::codeOf(EFI_HANDLE handle) const {
  const Loaded* loaded = findLoaded(handle);
  if (!loaded || !(loaded->resident || isStarted(handle))) return std::nullopt;
  return isolation::RunningImage{loaded->name, loaded->image.base(), loaded->image.size()};
}

void Images::unload(EFI_HANDLE handle) {
  // The handle goes first, while the protocol structure its interface points to still exists.
  handles_.destroy(handle);
  std::erase_if(loaded_, [handle](const auto& loaded) { return loaded->handle == handle; });
}

std::vector<isolation::RunningImage> Images::loadedImages() const {
  std::vector<isolation::RunningImage> images;
  for (const auto& loaded : loaded_) {
    if (!isStarted(loaded->handle)) images.push_back({loaded->name, loaded->image.base(), loaded->image.size()});
  }
  return images;
}

EFI_MEMORY_TYPE Images::codeTypeAt(std::uintptr_t base) const {
  const auto found = std::ranges::find_if(loaded_, [base](const auto& loaded) { return loaded->image.base() == base; });
  return found == loaded_.end() ? EfiLoaderCode : static_cast<EFI_MEMORY_TYPE>((*found)->protocol.ImageCodeType);
}

bool Images::isStarted(EFI_HANDLE handle) const {
  return std::ranges::any_of(started_, [handle](const Started& started) { return started.handle == handle; });
}

std::vector<isolation::RunningImage> Images::startedImages() const {
  std::vector<isolation::RunningImage> images;
  for (const Started& started : started_) images.push_back(started.image);
  return images;
}

void Images::exitCurrent(EFI_STATUS status, ExitData data) {
  // Stored first, since the next call does not return. An image must be running, or there is no
  // last entry.
  started_.back().exitData = data;
  isolation::endInnermostImage(status);
}

void Images::endAll(EFI_STATUS status, std::string why) {
  endingWhy_ = std::move(why);
  endAll(status);
}

void Images::endAll(EFI_STATUS status) {
  endingAll_ = status;
  endCallerIfEndingAll();
}

void Images::endCallerIfEndingAll() {
  // With no image running this simply returns, and so does endAll.
  if (endingAll_ && !started_.empty()) isolation::endInnermostImage(*endingAll_);
}

void Images::discard(ExitData data) {
  if (data.data) pool_.free(data.data);
}

std::optional<std::u16string> exitDataText(const ExitData& data) {
  if (!data.data) return std::nullopt;
  // The size is in bytes: 10 or 11 both give 5 characters. A string that cannot be read gives
  // empty text, not none.
  return readImageString(data.data, data.size / sizeof(CHAR16)).value_or(u"");
}

}  // namespace host::fw
