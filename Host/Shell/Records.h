// What the shell records about the images it starts and the Execute calls it serves.
#ifndef HOST_SHELL_RECORDS_H_
#define HOST_SHELL_RECORDS_H_

#include <Uefi.h>

#include "Shell/Arguments.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct ImageRun {
  std::string file;  // the name the image was found by, e.g. "recite.efi"
  std::filesystem::path path;
  EFI_HANDLE image;
  EFI_HANDLE parent;
  std::uintptr_t imageBase;
  std::uint32_t imageSize;
  shell::ArgvStorage argv;                 // as given, with its Argc: empty when records are not kept
  unsigned depth;                          // images already running when it started: 0 from the prompt
  std::optional<EFI_STATUS> status;        // its exit status, once it has returned or was stopped
  std::optional<std::string> stopped;      // why it was stopped: "SIGSEGV (...) at recite.efi+0x1009"
  std::optional<std::u16string> exitData;  // the text it gave Exit, when it gave any
};

enum class ExecuteProtocol {
  Shell,                // EFI_SHELL_PROTOCOL.Execute
  Environment2,         // EFI_SHELL_ENVIRONMENT2.Execute with the extension SESGuid
  ForeignEnvironment2,  // EFI_SHELL_ENVIRONMENT2.Execute of an instance with another SESGuid: refused
};

// Which instance of a shell protocol served an Execute.
enum class ShellInstance {
  Shell,   // the shell's own, wherever it is installed
  Image,   // the one on the calling image's own handle
  Second,  // the second EFI_SHELL_ENVIRONMENT2 with the extension SESGuid
};

struct ExecuteCall {
  ExecuteProtocol protocol;
  ShellInstance instance;
  // 2.0: the EFI_HANDLE* passed, and the handle read through it (null when the
  // address is). 1.x: the handle passed, in both.
  std::uintptr_t parentArgument;
  EFI_HANDLE parentHandle;
  std::optional<std::u16string> commandLine;  // none: null, unterminated, or longer than the shell takes
  std::uintptr_t environment;                 // 2.0 only
  std::uintptr_t statusCode;                  // 2.0 only: the address passed
  std::optional<BOOLEAN> debugOutput;         // 1.x only
  EFI_STATUS result;
  std::optional<EFI_STATUS> statusCodeWritten;  // 2.0: what was stored through StatusCode
};

}  // namespace host

#endif
