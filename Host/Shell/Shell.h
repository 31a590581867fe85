// The emulated shell: it resolves commands on its volume, starts images with
// their argument protocols, and serves the Execute of the shell protocols.
#ifndef HOST_SHELL_SHELL_H_
#define HOST_SHELL_SHELL_H_

#include "Firmware/Firmware.h"
#include "Shell/Arguments.h"
#include "Shell/Records.h"
#include "Shell/ShellWorld.h"
#include "Shell/Volume.h"

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

struct CommandError {
  enum class Kind { BadLine, UnknownCommand, LoadFailed, TooDeep } kind;
  EFI_STATUS status;    // what Execute reports for it
  std::string message;  // one line
};

// The longest command line the shell takes, typed or given to Execute: room
// for a 1 MiB argument several times over, and a bound on what one line costs.
inline constexpr std::size_t kMaxCommandLineLength = 4u << 20;  // code units

// Where the shell's own image says it was loaded from on FS0:: the path
// firmware boots from removable media when nothing else is configured.
inline constexpr std::u16string_view kShellFile = u"\\EFI\\BOOT\\BOOTIA32.EFI";

class Shell {
 public:
  // Why a command given to Execute could not run goes to `diagnostics` when it is not null.
  // An image still running after `timeout` is stopped. Without `keepRecords`
  // no Execute call, and no image run's arguments, is kept for reading back.
  Shell(fw::Firmware& firmware, Volume volume, const ShellWorld& world, std::chrono::milliseconds timeout,
        std::FILE* diagnostics, bool keepRecords);
  // Image code holds pointers into this object.
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The shell's own image handle: parent of what is typed at the prompt.
  EFI_HANDLE handle() const { return handle_; }

  // A command line as typed at the prompt or given to Execute; the status the
  // command's image returned. An unknown command has printed its line on ConOut.
  std::expected<EFI_STATUS, CommandError> runLine(std::u16string_view line, EFI_HANDLE parent);
  // An image of the volume started with a hand-made argument vector; its LoadOptions are NULL.
  std::expected<EFI_STATUS, CommandError> runImage(std::u16string_view file, const ArgumentList& arguments,
                                                   EFI_HANDLE parent);

  // The Execute members land here.
  EFI_STATUS execute(ShellInstance instance, EFI_HANDLE* parent, CHAR16* commandLine, CHAR16** environment,
                     EFI_STATUS* statusCode);
  EFI_STATUS executeEnvironment(ShellInstance instance, EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput);
  EFI_STATUS executeForeignEnvironment(EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput);

  std::span<const ImageRun> imageRuns() const { return runs_; }
  std::span<const ExecuteCall> executeCalls() const { return executes_; }

 private:
  // `line` is the command line as typed, handed to the image as its LoadOptions; none for a hand-made vector.
  std::expected<EFI_STATUS, CommandError> launch(ResolvedCommand command, ArgvStorage argv,
                                                 EFI_HANDLE parent, std::optional<std::u16string_view> line);
  bool isImageHandle(EFI_HANDLE handle) const;
  void printUnknown(std::u16string_view name);
  void report(const CommandError& error) const;
  void report(const std::string& line) const;
  // Runs the line of an Execute call; why it failed is reported, and put in
  // `detail` for the trace when the console has not said it already.
  std::expected<EFI_STATUS, CommandError> runForExecute(std::u16string_view line, EFI_HANDLE parent,
                                                        std::string& detail);

  fw::Firmware& firmware_;
  Volume volume_;
  const ShellWorld& world_;
  std::chrono::milliseconds timeout_;
  std::FILE* diagnostics_;
  fw::DevicePath ownFile_;
  bool keepRecords_;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage_{};
  EFI_SHELL_PROTOCOL shellProtocol_{};
  EFI_SHELL_ENVIRONMENT2 environment_{};
  std::array<EFI_SHELL_ENVIRONMENT2, 2> foreignEnvironments_{};
  EFI_SHELL_ENVIRONMENT2 secondEnvironment_{};
  // The instances each started image's handle carries in the worlds that have them.
  EFI_SHELL_PROTOCOL imageShellProtocol_{};
  EFI_SHELL_ENVIRONMENT2 imageEnvironment_{};
  std::optional<ArgvStorage> strayArgv_;
  EFI_SHELL_PARAMETERS_PROTOCOL strayParameters_{};
  EFI_HANDLE handle_ = nullptr;
  unsigned running_ = 0;
  std::vector<ImageRun> runs_;
  std::vector<ExecuteCall> executes_;
};

}  // namespace host::shell

#endif
