#include "Firmware/LoudStub.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Isolation/Containment.h"

#include <cstdint>
#include <string>

namespace host::fw {

void reportUnprovided(const Slot& slot, const void* caller) {
  auto& firmware = activeFirmware();
  firmware.trace().recordStub(slot.name, slot.returns == Returns::Status, caller);
  firmware.noteUnprovided(slot.name, isolation::imageCalling(reinterpret_cast<std::uintptr_t>(caller)));
}

}  // namespace host::fw
