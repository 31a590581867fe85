#include "Firmware/Events.h"

namespace host::fw {

EFI_TPL Events::raise(EFI_TPL newTpl) {
  const EFI_TPL old = tpl_;
  if (newTpl >= tpl_ && newTpl <= TPL_HIGH_LEVEL) tpl_ = newTpl;
  return old;
}

void Events::restore(EFI_TPL oldTpl) {
  if (oldTpl <= tpl_ && oldTpl >= TPL_APPLICATION) tpl_ = oldTpl;
}

void Events::imageEnded(EFI_HANDLE, EFI_TPL startedAt) { tpl_ = startedAt; }

}  // namespace host::fw
