/*
 * Ties one emulated firmware and one shell into a platform that runs command lines and images.
 * Creation parses the given variables and shell state, builds both halves, then attaches disks and
 * sets the clock. A run first asks whether the machine has already ended, makes this platform the
 * active one for its duration, lets the shell do the work and turns the outcome into a status or a
 * one-line error. Variables and shell state leave as text and come back through creation, resume
 * or absorb, so a session can continue across platforms. The remaining accessors read straight
 * from the firmware and the shell.
 */
#include "Platform.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Shell/Shell.h"
#include "Shell/ShellState.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>

namespace host {

// Holds what the platform owns behind a pointer, so the header needs neither the firmware's nor
// the shell's full type.
struct Platform::State {
  // The volume is mounted on the firmware while the shell is being initialised, so by the time the
  // body runs shellPath() can ask the firmware for its volume. With echoConsole off, both halves
  // get a null stream instead of stderr.
  State(const PlatformOptions& options, volume::VolumeFiles files, std::optional<fw::VariableStore> variables)
      : firmware(fw::FirmwareOptions{{options.conOut, options.conIn, options.failOutputCall, options.failOutputStatus,
                                      options.echoConsole, options.keepRecords, options.keys, options.consoleMode,
                                      options.outputRing, options.consoleStyle, options.lineFeeds, options.typedKeys},
                                     options.screen,
                                     options.poolLimit,
                                     options.memory,
                                     options.printTrace,
                                     options.keepRecords,
                                     options.echoConsole ? stderr : nullptr,
                                     options.timeout,
                                     options.tables}),
        shell(firmware, shell::Volume(firmware.mountVolume(std::move(files)).files()), shellWorld(options.shell),
              options.timeout, options.echoConsole ? stderr : nullptr, options.keepRecords) {
    shell.stopScriptsAtFailure(options.stopScriptsAtFailure);
    const bool fresh = !variables;
    firmware.variables() = std::move(variables).value_or(fw::VariableStore{});
    // The flag is true only for a platform given no variables. A store that was handed over is
    // seeded with false, here as in resume() and absorb().
    firmware.variables().seed(shellPath().bytes(), fresh);
  }

  // The boot option that started this shell: the removable-media path on FS0:.
  fw::DevicePath shellPath() { return firmware.volume()->devicePath().then(fw::DevicePath::file(shell::kShellFile)); }

  // Reports why a command could not run, as the prompt sees it.
  std::expected<EFI_STATUS, std::string> conclude(std::expected<EFI_STATUS, shell::CommandError> outcome,
                                                  bool unknownIsStatus) {
    // Stdout is buffered and stderr normally is not: flushing here puts the command's own output
    // ahead of whatever the caller reports about it.
    std::fflush(stdout);
    // Cleared for each outcome, so the note never describes an earlier command than the one just
    // concluded.
    notFound.reset();
    if (outcome) return *outcome;
    // Only runCommandLine() asks for this. For runImage() and runHandedImage() an unknown command
    // falls through to the error below, and notFound stays unset.
    if (unknownIsStatus && outcome.error().kind == shell::CommandError::Kind::UnknownCommand) {
      notFound = outcome.error().message + " (" + volumeFolder + ")";
      return EFI_NOT_FOUND;
    }
    return std::unexpected(outcome.error().message);
  }

  // Why nothing runs any more, if the machine went down or an OS loader took it over.
  std::optional<std::string> afterEnd() const {
    // The reset is looked at first, so if both are recorded the message names the image that reset
    // the system.
    if (const auto& reset = firmware.reset()) return "nothing runs after " + reset->image + " reset the system";
    if (const auto& image = firmware.bootServicesExitedBy()) {
      return "nothing runs after " + *image + " exited boot services";
    }
    return std::nullopt;
  }

  // The order of these two members matters: the shell is built from a reference to the firmware,
  // so the firmware must be constructed first and destroyed last.
  fw::Firmware firmware;
  shell::Shell shell;
  std::string volumeFolder;  // the host folder FS0: shows, absolute, for messages
  std::optional<std::string> notFound;
  std::vector<std::string> diskNotes;
};

namespace {

// Gives the folder without a trailing slash: "/home/me/dir/" has no filename part once normalised,
// so its parent path "/home/me/dir" is taken. The root "/" has no relative part and stays as it
// is. If the absolute path cannot be formed, the folder is returned as given.
std::string absoluteFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return folder.string();
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute.string();
}

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> Platform::create(PlatformOptions options) {
  // The range is tested before the table is indexed. A mode inside the range can still be one that
  // is not offered, which its zero columns show.
  if (options.consoleMode >= std::size(fw::kTextModes) || fw::kTextModes[options.consoleMode].columns == 0) {
    return std::unexpected("the consoles offer no text mode " + std::to_string(options.consoleMode));
  }
  auto files = volume::VolumeFiles::mount(options.volume, options.readOnlyVolume);
  if (!files) return std::unexpected(files.error());
  std::optional<fw::VariableStore> variables;
  if (options.variables) {
    auto parsed = fw::VariableStore::parse(*options.variables);
    if (!parsed) return std::unexpected("cannot read the variables: " + parsed.error());
    variables = std::move(*parsed);
  }
  std::optional<shell::ShellState> shellState;
  if (options.shellState) {
    auto parsed = shell::parseShellState(*options.shellState);
    if (!parsed) return std::unexpected("cannot read the shell's state: " + parsed.error());
    shellState = std::move(*parsed);
  }
  // The volume and both texts have been checked by now, so bad input among them is reported before
  // a firmware exists. Options are passed by reference and not moved, since the steps below still
  // read them.
  auto state = std::make_unique<State>(options, std::move(*files), std::move(variables));
  // The constructor cannot return an error, so a screen that failed to set up is found by asking
  // it afterwards.
  if (const std::string& error = state->firmware.graphics()->error(); !error.empty()) return std::unexpected(error);
  state->volumeFolder = absoluteFolder(options.volume);
  // Disks attach in the order given, and the first failure abandons the whole platform. Notes are
  // kept only for a disk that did attach: they tell of flaws that did not stop it.
  for (const auto& disk : options.disks) {
    // The descriptor defaults to -1, so a disk named but never opened is caught here.
    if (disk.fd < 0) return std::unexpected("the disk " + disk.file.string() + " was not handed over open");
    std::vector<std::string> notes;
    if (const auto attached = state->firmware.attachDisk(disk.fd, options.readOnlyDisks, notes); !attached) {
      return std::unexpected("the disk " + disk.file.string() + " " + attached.error());
    }
    for (const auto& note : notes) state->diskNotes.push_back("the disk " + disk.file.string() + ": " + note);
  }
  state->shell.quietUnknownAtPrompt() = options.unknownCommandToCaller;
  if (options.clock && EFI_ERROR(state->firmware.clock().standStill(*options.clock))) {
    return std::unexpected("the clock's time is not one UEFI allows");
  }
  if (shellState) {
    state->shell.environment() = std::move(shellState->environment);
    state->shell.echo() = shellState->echo;
  }
  // The constructor is public so that make_unique can call it, but Key is private to the class, so
  // outside code cannot name one to pass.
  return std::make_unique<Platform>(Key{}, std::move(state));
}

// Unlike absorb(), absence is a missing optional here: a text that is present is parsed even if it
// is empty.
std::expected<void, std::string> Platform::resume(const std::optional<std::string>& variables,
                                                  const std::optional<std::string>& shellState, std::size_t keysRead) {
  // Read whole before anything changes, so that a bad one leaves the platform as it was.
  std::optional<fw::VariableStore> store;
  if (variables) {
    auto parsed = fw::VariableStore::parse(*variables);
    if (!parsed) return std::unexpected("cannot read the variables: " + parsed.error());
    store = std::move(*parsed);
  }
  std::optional<shell::ShellState> shell;
  if (shellState) {
    // The local variable named shell does not hide the namespace here, because a name before :: is
    // looked up only among namespaces and types.
    auto parsed = shell::parseShellState(*shellState);
    if (!parsed) return std::unexpected("cannot read the shell's state: " + parsed.error());
    shell = std::move(*parsed);
  }
  state_->firmware.resumeScreen();
  if (store) {
    state_->firmware.variables() = std::move(*store);
    state_->firmware.variables().seed(state_->shellPath().bytes(), false);
  }
  if (shell) {
    state_->shell.environment() = std::move(shell->environment);
    state_->shell.echo() = shell->echo;
  }
  // The count is a total from the start of the key list: with 3 keys already read, the next image
  // is to get the fourth.
  state_->firmware.consoles().skipKeys(keysRead);
  return {};
}

void Platform::setOtherWidthRunner(shell::OtherWidthRunner runner) {
  state_->shell.setOtherWidthRunner(std::move(runner));
}

// Takes back what a run elsewhere left behind. An empty text means nothing was handed back, and
// that part stays as it stands. Both texts are parsed before either is applied, so an error in the
// second does not leave the first half done.
std::expected<void, std::string> Platform::absorb(const std::string& variables, const std::string& shellState,
                                                  std::size_t keysRead) {
  std::optional<fw::VariableStore> store;
  if (!variables.empty()) {
    auto parsed = fw::VariableStore::parse(variables);
    if (!parsed) return std::unexpected("the variables it handed back do not read: " + parsed.error());
    store = std::move(*parsed);
  }
  std::optional<shell::ShellState> shell;
  if (!shellState.empty()) {
    auto parsed = shell::parseShellState(shellState);
    if (!parsed) return std::unexpected("the shell state it handed back does not read: " + parsed.error());
    shell = std::move(*parsed);
  }
  if (store) {
    state_->firmware.variables() = std::move(*store);
    state_->firmware.variables().seed(state_->shellPath().bytes(), false);
  }
  if (shell) {
    // The environment is merged through adoptEnvironment() rather than assigned, as create() and
    // resume() do; the echo setting is simply overwritten.
    shell::adoptEnvironment(state_->shell.environment(), shell->environment);
    state_->shell.echo() = shell->echo;
  }
  state_->firmware.consoles().passKeys(keysRead);
  return {};
}

std::expected<EFI_STATUS, std::string> Platform::runHandedImage(const shell::HandedImage& image,
                                                                shell::Captured& captured) {
  if (const auto ended = state_->afterEnd()) return std::unexpected(*ended);
  // The functions in the system table act on whichever platform is active, so the scope has to be
  // in place before any image code runs and must last until the outcome is concluded.
  const ActiveScope active({&state_->firmware, &state_->shell});
  return state_->conclude(state_->shell.runHandedImage(image, captured), false);
}

Platform::Platform(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs State to be a
// complete type.
Platform::~Platform() = default;

std::expected<EFI_STATUS, std::string> Platform::runCommandLine(std::u16string_view line) {
  if (const auto ended = state_->afterEnd()) return std::unexpected(*ended);
  const ActiveScope active({&state_->firmware, &state_->shell});
  return state_->conclude(state_->shell.runLine(line, state_->shell.handle()), true);
}

// The script is looked up first so that a volume without one gives an error. Passed straight to
// runCommandLine(), a missing script would be an unknown command and come back as EFI_NOT_FOUND.
std::expected<EFI_STATUS, std::string> Platform::runStartupScript() {
  if (!state_->shell.volume().resolve(shell::kStartupScript)) {
    return std::unexpected("--startup: FS0: has no startup.nsh");
  }
  return runCommandLine(shell::kStartupScript);
}

// Empty unless the exit ended the shell itself. An exit that ended only a script gives nothing,
// and neither does a reset, although ended() is true after one.
std::optional<EFI_STATUS> Platform::exitStatus() const {
  const auto& exit = state_->shell.exitRequest();
  if (!exit || exit->ends != shell::ShellExit::Ends::Shell) return std::nullopt;
  return exit->status;
}

const std::optional<std::string>& Platform::commandNotFound() const { return state_->notFound; }

const std::vector<std::string>& Platform::diskNotes() const { return state_->diskNotes; }

// Broader than afterEnd(), which knows only of a reset or of boot services exited: a shell that
// was left by exit counts as ended here too.
bool Platform::ended() const {
  const auto& exit = state_->shell.exitRequest();
  return (exit && exit->ends != shell::ShellExit::Ends::Script) || state_->afterEnd();
}

std::expected<EFI_STATUS, std::string> Platform::runImage(std::u16string_view file, const ArgumentList& arguments) {
  if (const auto ended = state_->afterEnd()) return std::unexpected(*ended);
  const ActiveScope active({&state_->firmware, &state_->shell});
  return state_->conclude(state_->shell.runImage(file, arguments, state_->shell.handle()), false);
}

ActiveScope Platform::activate() { return ActiveScope({&state_->firmware, &state_->shell}); }

// The spans returned here and below own nothing, so a caller that needs the records after the
// platform is gone must copy them.
std::span<const ConsoleWrite> Platform::consoleWrites() const { return state_->firmware.consoles().writes(); }
std::string Platform::consoleText(ConsoleId console) const { return state_->firmware.consoles().text(console); }
std::span<const TraceEntry> Platform::trace() const { return state_->firmware.trace().entries(); }
std::span<const ExecuteCall> Platform::executeCalls() const { return state_->shell.executeCalls(); }
std::span<const ImageRun> Platform::imageRuns() const { return state_->shell.imageRuns(); }
std::vector<PoolAllocation> Platform::outstandingPool() const { return state_->firmware.pool().outstanding(); }

const fw::Graphics& Platform::screen() const { return *state_->firmware.graphics(); }

std::uint64_t Platform::reservedAddressSpace() const { return state_->firmware.pages().machine().reservedBytes(); }
std::span<const std::string> Platform::unprovidedServices() const { return state_->firmware.unprovided(); }
const std::optional<SystemReset>& Platform::reset() const { return state_->firmware.reset(); }
void Platform::settleConsoles() { state_->firmware.consoles().settle(); }

std::size_t Platform::keysRead() const { return state_->firmware.consoles().keysRead(); }
std::string Platform::variables(Variables which) const {
  return state_->firmware.variables().serialize(which == Variables::All ? fw::VariableStore::Which::All
                                                                        : fw::VariableStore::Which::NonVolatile);
}
// Carries the environment and the echo setting, the same two things that create(), resume() and
// absorb() put back. Anything added here has to be restored in all three.
std::string Platform::shellState() const {
  return shell::serializeShellState(state_->shell.environment(), state_->shell.echo());
}
EFI_SYSTEM_TABLE* Platform::systemTable() { return state_->firmware.systemTable(); }
EFI_HANDLE Platform::shellHandle() const { return state_->shell.handle(); }
std::vector<EFI_HANDLE> Platform::handles() const { return state_->firmware.handles().handlesWith(nullptr); }

}  // namespace host
