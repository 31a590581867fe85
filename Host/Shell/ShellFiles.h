// What the shell's file members share: opening a shell path on the volume as
// a handle, telling the handles the platform made from anything else, and
// reading a handle's EFI_FILE_INFO.
#ifndef HOST_SHELL_SHELL_FILES_H_
#define HOST_SHELL_SHELL_FILES_H_

#include "Volume/VolumeFiles.h"

#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

class Shell;

// A shell path ("FS0:\a", "\a", "a" from the current directory) opened on
// the volume: EFI_NOT_FOUND for another device or a path above the root.
std::expected<EFI_FILE_PROTOCOL*, EFI_STATUS> openShellFile(Shell& shell, std::u16string_view name,
                                                            const volume::OpenRequest& request);
// The handle as a file protocol when it is a volume file or a shell stream; null otherwise.
EFI_FILE_PROTOCOL* shellFile(Shell& shell, SHELL_FILE_HANDLE handle);
// The EFI_FILE_INFO of a handle, whole.
std::expected<std::vector<std::byte>, EFI_STATUS> fileInfo(EFI_FILE_PROTOCOL* file);

// Whether a device path (perhaps followed by file-path nodes) names the volume's device.
bool isVolumeDevicePath(Shell& shell, const EFI_DEVICE_PATH_PROTOCOL* path);

// "FS0:\a\b" for a volume path.
std::u16string fullName(const volume::VolumePath& path);

}  // namespace host::shell

#endif
