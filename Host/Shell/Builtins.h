// The commands the shell runs itself, typed or given to Execute.
#ifndef HOST_SHELL_BUILTINS_H_
#define HOST_SHELL_BUILTINS_H_

#include <Uefi.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

class Shell;

// SHELL_STATUS values, as %lasterror% shows a built-in's result.
inline constexpr UINTN kShellSuccess = 0;
inline constexpr UINTN kShellLoadError = 1;
inline constexpr UINTN kShellInvalidParameter = 2;
inline constexpr UINTN kShellUnsupported = 3;
inline constexpr UINTN kShellNotReady = 6;
inline constexpr UINTN kShellDeviceError = 7;
inline constexpr UINTN kShellOutOfResources = 9;
inline constexpr UINTN kShellVolumeCorrupted = 10;
inline constexpr UINTN kShellNotFound = 14;
inline constexpr UINTN kShellAccessDenied = 15;
inline constexpr UINTN kShellAborted = 21;

struct BuiltinResult {
  UINT64 lastError;   // what %lasterror% shows
  EFI_STATUS status;  // what the command line returns
};

// A SHELL_STATUS as both: its EFI status has the error bit.
constexpr BuiltinResult shellResult(UINTN shellStatus) {
  return {shellStatus, shellStatus == kShellSuccess ? EFI_SUCCESS : ENCODE_ERROR(shellStatus)};
}

struct Builtin {
  std::u16string_view name;
  std::u16string_view synopsis;
  std::u16string_view summary;
  BuiltinResult (*run)(Shell& shell, std::span<const std::u16string> words);  // words[0] is the name
};

const Builtin* findBuiltin(std::u16string_view name);
std::span<const Builtin> builtins();  // in name order

// A command's help as GetHelpText gives it: the NAME and SYNOPSIS sections,
// or those of `sections` (comma-separated, without regard to case). None for an unknown command.
std::optional<std::u16string> helpText(std::u16string_view command, std::optional<std::u16string_view> sections);

// "fs0:" and its kin: a device name alone, which changes the current device.
bool isDriveChange(std::u16string_view word);
BuiltinResult changeDrive(Shell& shell, std::u16string_view word);

}  // namespace host::shell

#endif
