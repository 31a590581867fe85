// The emulated shell: it resolves commands on its volume, starts images with
// their argument protocols, and serves the Execute of the shell protocols.
#ifndef HOST_SHELL_SHELL_H_
#define HOST_SHELL_SHELL_H_

#include "Firmware/Firmware.h"
#include "Shell/Arguments.h"
#include "Shell/CommandSearch.h"
#include "Shell/Environment.h"
#include "Shell/GuidNames.h"
#include "Shell/LineMarks.h"
#include "Shell/Records.h"
#include "Shell/Streams.h"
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

// A name the volume lacks is an unknown command; one it has but cannot open fails to load.
CommandError unresolved(std::u16string_view typed, EFI_STATUS status);

// `exit` or `reset` asked the shell to stop.
struct ShellExit {
  enum class Ends {
    Script,  // exit /b: the running script
    Shell,   // exit: the shell that ran it; through Execute, the nested one only
    Machine  // reset: the machine, the images that called Execute to get here too
  } ends;
  EFI_STATUS status;
};

// The longest command line the shell takes, typed or given to Execute: room
// for a 1 MiB argument several times over, and a bound on what one line costs.
inline constexpr std::size_t kMaxCommandLineLength = 4u << 20;  // code units

// Where the shell's own image says it was loaded from on FS0:: the path
// firmware boots from removable media when nothing else is configured.
inline constexpr std::u16string_view kShellFile = u"\\EFI\\BOOT\\BOOTIA32.EFI";

// What a shell runs when it starts, before the first typed line, when --startup asks.
inline constexpr std::u16string_view kStartupScript = u"FS0:\\startup.nsh";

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

  // What the shell's members and built-ins act on.
  fw::Firmware& firmware() { return firmware_; }
  Environment& environment() { return environment_; }
  GuidNames& guidNames() { return guidNames_; }
  const Volume& volume() const { return volume_; }
  bool& pageBreak() { return pageBreak_; }
  Streams& streams() { return streams_; }
  // What the next command started gets as StdIn, StdOut and StdErr.
  StandardStreams& standardStreams() { return standardStreams_; }
  bool& echo() { return echo_; }
  // Set: a command typed at the prompt that is found nowhere prints nothing,
  // its caller saying so; in scripts and through Execute it still prints the shell's line.
  bool& quietUnknownAtPrompt() { return quietUnknownAtPrompt_; }
  bool batchActive() const { return !scripts_.empty(); }
  // The innermost script running, whose %1..%9 shift moves; null at the prompt.
  ScriptFrame* runningScript() { return scripts_.empty() ? nullptr : &scripts_.back(); }
  // An image calls the root shell when the prompt started it; anything
  // started through Execute runs under the nested shell a real one makes.
  bool isRootShell() const { return running_ <= 1; }
  // One line on the diagnostics stream.
  void report(const std::string& line) const;
  // Writes through the system table's ConOut, as a built-in's output.
  void print(std::u16string_view text);
  void printError(std::u16string_view text);

  // Set by exit and reset; the run, or the running script, ends.
  const std::optional<ShellExit>& exitRequest() const { return exit_; }
  void requestExit(ShellExit exit) { exit_ = exit; }

  // With it, a script stops at its first command line that does not end with EFI_SUCCESS.
  void stopScriptsAtFailure(bool stop) { stopScriptsAtFailure_ = stop; }

  // A script of the volume run line by line, as one command: the status of the last one.
  std::expected<EFI_STATUS, CommandError> runScript(ResolvedCommand script, std::vector<std::u16string> words,
                                                    EFI_HANDLE parent);

 private:
  // `line` is the command line as typed, handed to the image as its LoadOptions; none for a hand-made vector.
  std::expected<EFI_STATUS, CommandError> launch(ResolvedCommand command, ArgvStorage argv, EFI_HANDLE parent,
                                                 std::optional<std::u16string_view> line);
  bool isImageHandle(EFI_HANDLE handle) const;
  // A line whose checks passed, with its marks: variables, built-ins, scripts and images.
  std::expected<EFI_STATUS, CommandError> interpret(std::u16string_view line, const LineMarks& marks,
                                                    EFI_HANDLE parent);
  std::expected<EFI_STATUS, CommandError> runExpanded(std::u16string_view line, EFI_HANDLE parent);
  std::expected<EFI_STATUS, CommandError> runExpanded(std::u16string_view line, const LineMarks& marks,
                                                      EFI_HANDLE parent);
  // One command of a pipeline, with its redirections unless the line has
  // none; the pipes around it, if any.
  std::expected<EFI_STATUS, CommandError> runRedirected(std::u16string_view command, bool mayRedirect,
                                                        EFI_HANDLE parent, EFI_FILE_PROTOCOL* pipeIn,
                                                        EFI_FILE_PROTOCOL* pipeOut);
  // `line` is what the image gets as its LoadOptions.
  std::expected<EFI_STATUS, CommandError> runWords(const SplitLine& words, EFI_HANDLE parent, std::u16string_view line);
  void printUnknown(std::u16string_view name);
  void report(const CommandError& error) const;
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
  bool stopScriptsAtFailure_ = false;
  bool quietUnknownAtPrompt_ = false;
  bool pipingOn_ = false;  // the command running writes into a pipe that the next one reads
  EFI_LOADED_IMAGE_PROTOCOL loadedImage_{};
  EFI_SHELL_PROTOCOL shellProtocol_{};
  EFI_SHELL_ENVIRONMENT2 shellEnvironment_{};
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
  Environment environment_;
  GuidNames guidNames_;
  bool pageBreak_ = false;
  Streams streams_;
  StandardStreams standardStreams_ = streams_.consoles();
  bool echo_ = true;
  std::vector<ScriptFrame> scripts_;
  std::optional<ShellExit> exit_;
};

}  // namespace host::shell

#endif
