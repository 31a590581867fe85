// A descriptor the volume code holds: one it opened and owns, or the volume
// folder's own, borrowed. The folder's descriptor is never copied: a copy
// would land at or above kFirstVolumeFd, where image code may change a
// file's mode through it, and the folder's mode is not the image's to change.
#ifndef HOST_VOLUME_VOLUME_FD_H_
#define HOST_VOLUME_VOLUME_FD_H_

#include "Support/UniqueFd.h"

#include <utility>

namespace host::volume {

class VolumeFd {
 public:
  VolumeFd() = default;
  // Implicit, as every descriptor the volume code opens is its own.
  VolumeFd(UniqueFd owned) : owned_(std::move(owned)), fd_(owned_.get()) {}
  static VolumeFd borrowed(int fd) {
    VolumeFd volumeFd;
    volumeFd.fd_ = fd;
    return volumeFd;
  }
  VolumeFd(VolumeFd&& other) noexcept : owned_(std::move(other.owned_)), fd_(std::exchange(other.fd_, -1)) {}
  VolumeFd& operator=(VolumeFd&& other) noexcept {
    owned_ = std::move(other.owned_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  UniqueFd owned_;
  int fd_ = -1;
};

}  // namespace host::volume

#endif
