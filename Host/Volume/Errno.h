// What a failed system call on the volume means to an image.
#ifndef HOST_VOLUME_ERRNO_H_
#define HOST_VOLUME_ERRNO_H_

#include <Uefi.h>

namespace host::volume {

EFI_STATUS statusOfErrno(int error);

}  // namespace host::volume

#endif
