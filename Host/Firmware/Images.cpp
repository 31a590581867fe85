#include "Firmware/Images.h"

#include "Support/Describe.h"

#include <algorithm>

namespace host::fw {

ImageEnd Images::run(EFI_HANDLE handle, EFI_IMAGE_ENTRY_POINT entry, EFI_SYSTEM_TABLE* systemTable,
                     const isolation::RunningImage& image, const isolation::ImageStack& stack,
                     std::chrono::milliseconds timeout) {
  const EFI_TPL tpl = events_.tpl();
  const std::size_t depth = started_.size();
  started_.push_back(Started{handle, image, {}});
  auto outcome = isolation::runContained(entry, handle, systemTable, image, stack, timeout);
  // A stopped image leaves nothing above its own entry.
  const ExitData exitData = started_[depth].exitData;
  started_.resize(depth);
  events_.imageEnded(handle, tpl);
  return ImageEnd{std::move(outcome), exitData};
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
  started_.back().exitData = data;
  isolation::endInnermostImage(status);
}

void Images::discard(ExitData data) {
  if (data.data) pool_.free(data.data);
}

std::optional<std::u16string> exitDataText(const ExitData& data) {
  if (!data.data) return std::nullopt;
  return readImageString(data.data, data.size / sizeof(CHAR16)).value_or(u"");
}

}  // namespace host::fw
