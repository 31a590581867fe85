#include "Firmware/LoudStub.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Isolation/Containment.h"

#include <cstdint>
#include <string>

namespace host::fw {

void reportUnprovided(const Slot& slot, const void* caller) {
  auto& firmware = activeFirmware();
  firmware.trace().recordStub(slot.name, slot.returns == Returns::Status);
  // The image whose code made the call, else the one running: a stub reached through a host path.
  const auto* image = isolation::runningImageHolding(reinterpret_cast<std::uintptr_t>(caller));
  if (!image) image = isolation::innermostRunningImage();
  firmware.noteUnprovided(slot.name, image ? image->name : std::string_view("image code"));
}

}  // namespace host::fw
