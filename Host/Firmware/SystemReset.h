// What an image asked of ResetSystem, which ends the run.
#ifndef HOST_FIRMWARE_SYSTEM_RESET_H_
#define HOST_FIRMWARE_SYSTEM_RESET_H_

#include <Uefi.h>

#include <optional>
#include <string>

namespace host::fw {

struct SystemReset {
  UINT32 type;  // an EFI_RESET_TYPE as the image passed it
  EFI_STATUS status;
  std::optional<std::u16string> why;  // the string ResetData began with
  std::string image;                  // the image that called
};

}  // namespace host::fw

#endif
