// Event, timer and task priority services.
#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/Firmware.h"
#include "Support/Describe.h"

namespace host::fw {

EFI_TPL EFIAPI raiseTpl(EFI_TPL newTpl) {
  const EFI_TPL old = activeFirmware().events().raise(newTpl);
  activeFirmware().trace().recordValue("BootServices.RaiseTPL", concat({"NewTpl=", std::to_string(newTpl)}),
                                       std::to_string(old));
  return old;
}

VOID EFIAPI restoreTpl(EFI_TPL oldTpl) {
  activeFirmware().trace().recordValue("BootServices.RestoreTPL", concat({"OldTpl=", std::to_string(oldTpl)}),
                                       "VOID");
  activeFirmware().events().restore(oldTpl);
}

}  // namespace host::fw
