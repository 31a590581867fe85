/*
 * Turns an errno value into the EFI status given to an image, by searching a small table in which
 * several errors share one status.
 */
#include "Volume/Errno.h"

#include <cerrno>
#include <utility>

namespace host::volume {
namespace {

constexpr std::pair<int, EFI_STATUS> kStatuses[] = {
    {ENOENT, EFI_NOT_FOUND},
    {ENOTDIR, EFI_NOT_FOUND},
    {EACCES, EFI_ACCESS_DENIED},
    {EPERM, EFI_ACCESS_DENIED},
    {EEXIST, EFI_ACCESS_DENIED},
    {ENOTEMPTY, EFI_ACCESS_DENIED},
    {EISDIR, EFI_ACCESS_DENIED},
    {ELOOP, EFI_ACCESS_DENIED},
    {EROFS, EFI_WRITE_PROTECTED},
    {ENOSPC, EFI_VOLUME_FULL},
    {EDQUOT, EFI_VOLUME_FULL},
    {EFBIG, EFI_VOLUME_FULL},
    {ENAMETOOLONG, EFI_INVALID_PARAMETER},
    {EMFILE, EFI_OUT_OF_RESOURCES},
    {ENFILE, EFI_OUT_OF_RESOURCES},
    {ENOMEM, EFI_OUT_OF_RESOURCES},
};

}  // namespace

EFI_STATUS statusOfErrno(int error) {
  for (const auto& [known, status] : kStatuses) {
    if (known == error) return status;
  }
  // An errno outside the table, such as EIO, and also 0, comes out as a device error.
  return EFI_DEVICE_ERROR;
}

}  // namespace host::volume
