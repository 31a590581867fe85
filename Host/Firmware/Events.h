// The task priority level the firmware runs at.
#ifndef HOST_FIRMWARE_EVENTS_H_
#define HOST_FIRMWARE_EVENTS_H_

#include <Uefi.h>

namespace host::fw {

class Events {
 public:
  EFI_TPL tpl() const { return tpl_; }
  // Raising below the current level, or lowering above it, is indeterminate
  // in UEFI: the level then stays where it is.
  EFI_TPL raise(EFI_TPL newTpl);
  void restore(EFI_TPL oldTpl);

  // An image ended, whatever way: the level goes back to what it was when it started.
  void imageEnded(EFI_HANDLE image, EFI_TPL startedAt);

 private:
  EFI_TPL tpl_ = TPL_APPLICATION;
};

}  // namespace host::fw

#endif
