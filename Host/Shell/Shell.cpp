/*
 * Runs commands for the emulated shell and shows its protocols to images. The constructor fills in
 * the protocol structures and installs them on handles as the world settings ask. A line passes
 * the checks of runLine and goes to interpret, while a hand-made argument vector goes through
 * runImage to launch, which loads an image, dresses its handle, runs it and records how it ended.
 * A running image can call Execute and so re-enter runLine, which makes these methods recursive
 * over the shared lists runs_ and executes_, the depth running_ and the pending exit_. Failures to
 * start travel as CommandError, whose kind decides what is printed, reported and returned.
 */
#include "Shell/Shell.h"

#include "Isolation/Containment.h"
#include "Pe/PeImage.h"
#include "Shell/CommandLine.h"
#include "Shell/ShellServices.h"
#include "Support/Describe.h"
#include "Support/Scan.h"
#include "Support/Utf.h"

#include <Protocol/EfiShellInterface.h>
#include <Protocol/ShellParameters.h>

namespace host::shell {
namespace {

// SESGuid values of EFI_SHELL_ENVIRONMENT2 instances that are not the 1.x
// shell: the protocol's own GUID (an easy mix-up) and one of no meaning.
constexpr EFI_GUID kForeignSesGuids[] = {
    SHELL_ENVIRONMENT_PROTOCOL_GUID,
    {0x0BADF00D, 0x5EED, 0x4E11, {0x9A, 0x3C, 0x21, 0x6F, 0x0D, 0x4B, 0x77, 0x10}},
};

std::u16string unknownCommandLine(std::u16string_view name) {
  return u"'" + std::u16string(name) +
         u"' is not recognized as an internal or external command, operable program, or script file.\r\n";
}

// The trace carries an argument as 64 bits, here the address of an ArgvStorage, so the value
// passed under this formatter must be exactly such a pointer. A vector that is NULL itself prints
// as NULL, and a missing element prints as NULL inside the brackets.
void showArgv(std::string& out, std::uint64_t bits) {
  const auto& argv = *reinterpret_cast<const ArgvStorage*>(static_cast<std::uintptr_t>(bits));
  if (argv.nullArgv()) return void(out += "NULL");
  out += '[';
  for (std::size_t i = 0; i < argv.count(); ++i) {
    if (i) out += ", ";
    if (const auto element = argv.element(i)) {
      appendStringLiteral(out, *element);
    } else {
      out += "NULL";
    }
  }
  out += ']';
}

using fw::TraceService;
using fw::TraceValue;
using fw::TraceValues;
namespace show = fw::show;

// The names pair by position with the values launch passes to trace.begin, so both lists must
// change together. The one result has no name and carries the text of why the image was stopped.
constexpr TraceService kImageEntry{"Image.Entry",
                                   {{"File", show::text},
                                    {"ImageHandle", show::handle},
                                    {"SystemTable", show::pointer},
                                    {"ParentHandle", show::handle},
                                    {"ImageBase", show::hex},
                                    {"ImageSize", show::hex},
                                    {"Argv", showArgv},
                                    {"Argc", show::decimal}},
                                   {{"", show::text}}};
constexpr TraceService kShellExecute = ShellCall<"Execute">::service();
constexpr TraceService kEnvironmentExecute = EnvironmentCall<"Execute">::service();
// The same arguments as the shell's own, under the name of what was called.
constexpr TraceService kForeignEnvironmentExecute{"ShellEnvironment2(foreign SESGuid).Execute",
                                                  kEnvironmentExecute.arguments, kEnvironmentExecute.results};

// Argv[0] without the volume and folders: "FS0:\recite.efi" becomes "recite.efi".
ArgvStorage withBareFileName(const ArgvStorage& argv) {
  // With no first element there is no name to shorten, so the vector is copied as it is.
  if (argv.count() == 0 || !argv.element(0)) return argv;
  const std::u16string_view name = *argv.element(0);
  // When the name has neither separator, find_last_of gives npos and adding 1 wraps to 0, which
  // keeps the whole name. In "FS0:\recite.efi" the last separator is at index 4, so the name
  // starts at 5.
  return argv.withFirst(name.substr(name.find_last_of(u"\\:") + 1));
}

// Execute's Environment: "name=value" entries up to a NULL one; none when
// an entry is not of that form or the list runs past any sound length.
std::optional<std::vector<std::pair<std::u16string, std::u16string>>> readEnvironment(CHAR16** entries) {
  // Bounds a list whose closing NULL is absent: 4096 entries are accepted, and a further one makes
  // the whole list invalid.
  constexpr std::size_t kMaxEntries = 4096;
  std::vector<std::pair<std::u16string, std::u16string>> settings;
  // A NULL list skips the loop and gives an empty set of settings, which is valid and distinct
  // from the nullopt of a malformed list.
  for (std::size_t i = 0; entries && entries[i]; ++i) {
    const auto entry = readImageString(entries[i]);
    // An entry that cannot be read is treated like one without an equals sign. The split is at the
    // first sign, so "a=b=c" sets a to "b=c", while "=b" is refused for its empty name.
    const std::size_t equals = entry ? entry->find(u'=') : std::u16string::npos;
    if (i == kMaxEntries || equals == std::u16string::npos || equals == 0) return std::nullopt;
    settings.emplace_back(entry->substr(0, equals), entry->substr(equals + 1));
  }
  return settings;
}

// A line longer than the shell takes reads as none, as an unterminated one does.
std::optional<std::u16string> readCommandLine(const CHAR16* line) {
  return readImageString(line, kMaxCommandLineLength + 1);
}

}  // namespace

CommandError unresolved(std::u16string_view typed, EFI_STATUS status) {
  // The kind chosen here matters later: an unknown command is left out of the diagnostics, and
  // execute may even turn it into success. Any other status becomes EFI_LOAD_ERROR, with the
  // original kept only in the message text.
  if (status == EFI_NOT_FOUND) {
    return CommandError{CommandError::Kind::UnknownCommand, EFI_NOT_FOUND, toUtf8(typed) + ": not found on FS0:"};
  }
  return CommandError{CommandError::Kind::LoadFailed, EFI_LOAD_ERROR,
                      toUtf8(typed) + ": cannot open: " + statusText(status)};
}

Shell::Shell(fw::Firmware& firmware, Volume volume, const ShellWorld& world, std::chrono::milliseconds timeout,
             std::FILE* diagnostics, bool keepRecords)
    : firmware_(firmware),
      volume_(std::move(volume)),
      world_(world),
      timeout_(timeout),
      diagnostics_(diagnostics),
      ownFile_(fw::DevicePath::file(kShellFile)),
      keepRecords_(keepRecords) {
  auto& handles = firmware_.handles();
  // The shell is an image itself, so it can be the parent of what it starts.
  loadedImage_ = EFI_LOADED_IMAGE_PROTOCOL{EFI_LOADED_IMAGE_PROTOCOL_REVISION,
                                           nullptr,
                                           firmware_.systemTable(),
                                           firmware_.volume()->handle(),
                                           ownFile_.protocol(),
                                           nullptr,
                                           0,
                                           nullptr,
                                           nullptr,
                                           0,
                                           EfiBootServicesCode,
                                           EfiBootServicesData,
                                           nullptr};
  // The handle is null before this call and is created by it; later installs through handle_ add
  // to the same one. This one does not depend on the world, because isImageHandle accepts a parent
  // only if it carries this protocol.
  handles.install(&handle_, &gEfiLoadedImageProtocolGuid, &loadedImage_);
  bindShellProtocol(shellProtocol_, ShellInstance::Shell);
  bindEnvironment(shellEnvironment_, ShellInstance::Shell);
  bindEnvironment(secondEnvironment_, ShellInstance::Second);
  bindShellProtocol(imageShellProtocol_, ShellInstance::Image);
  bindEnvironment(imageEnvironment_, ShellInstance::Image);
  // Nothing breaks execution on the host: an event that is never signaled.
  shellProtocol_.ExecutionBreak = imageShellProtocol_.ExecutionBreak = firmware_.events().createFirmwareEvent(false);
  // Starting from a null handle each time gives every interface a new handle of its own, apart
  // from the shell's.
  const auto installAlone = [&handles](const EFI_GUID& protocol, VOID* interface) {
    EFI_HANDLE own = nullptr;
    handles.install(&own, &protocol, interface);
  };
  if (world_.shellProtocol) handles.install(&handle_, &gEfiShellProtocolGuid, &shellProtocol_);
  if (world_.environment) handles.install(&handle_, &gEfiShellEnvironment2Guid, &shellEnvironment_);
  if (world_.shellProtocolElsewhere) installAlone(gEfiShellProtocolGuid, &shellProtocol_);
  if (world_.foreignEnvironments) {
    // The index is shared with kForeignSesGuids, so the member array must not be longer than that
    // list; both hold two.
    for (std::size_t i = 0; i < foreignEnvironments_.size(); ++i) {
      bindForeignEnvironment(foreignEnvironments_[i], kForeignSesGuids[i]);
      installAlone(gEfiShellEnvironment2Guid, &foreignEnvironments_[i]);
    }
  }
  if (world_.environmentsElsewhere) {
    installAlone(gEfiShellEnvironment2Guid, &shellEnvironment_);
    installAlone(gEfiShellEnvironment2Guid, &secondEnvironment_);
  }
  if (world_.parametersElsewhere) {
    // The argument vector must exist before its pointers are copied into the protocol, and both
    // are members because the installed interface keeps pointing at them after the constructor
    // returns.
    strayArgv_.emplace(ArgumentList::of({u"elsewhere.efi"}));
    strayParameters_ = EFI_SHELL_PARAMETERS_PROTOCOL{strayArgv_->argv(), strayArgv_->argc(), nullptr, nullptr, nullptr};
    installAlone(gEfiShellParametersProtocolGuid, &strayParameters_);
  }
}

bool Shell::isImageHandle(EFI_HANDLE handle) const {
  return firmware_.handles().interfaceOf(handle, gEfiLoadedImageProtocolGuid) != nullptr;
}

void Shell::printUnknown(std::u16string_view name) {
  // Through the table, as any console write, so that it is recorded and counted.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = firmware_.systemTable()->ConOut;
  // Images share this table and can clear ConOut, in which case the line is dropped.
  if (!conOut) return;
  // OutputString takes a pointer to non-const text, so the line needs a modifiable, NUL-terminated
  // buffer.
  std::u16string line = unknownCommandLine(name);
  conOut->OutputString(conOut, line.data());
}

void Shell::report(const CommandError& error) const {
  // An unknown command has said so on the console already.
  if (error.kind != CommandError::Kind::UnknownCommand) report(error.message);
}

void Shell::report(const std::string& line) const {
  if (!diagnostics_) return;
  // Pushes out what was printed before, so that console output and diagnostics keep their order
  // when both reach the same terminal.
  std::fflush(stdout);
  std::fprintf(diagnostics_, "uefi-host: %s\n", line.c_str());
}

std::expected<EFI_STATUS, CommandError> Shell::runLine(std::u16string_view line, EFI_HANDLE parent) {
  const auto refuse = [](std::string why) {
    return std::unexpected(CommandError{CommandError::Kind::BadLine, EFI_INVALID_PARAMETER, std::move(why)});
  };
  // The limit itself is allowed: 4,194,304 code units pass and one more is refused. Testing it
  // first also bounds the scan for marks below.
  if (line.size() > kMaxCommandLineLength) {
    return refuse("cannot run a line of " + std::to_string(line.size()) + " code units: the shell takes at most " +
                  std::to_string(kMaxCommandLineLength));
  }
  // No argument can carry a NUL: it would end the element early without a word said.
  const LineMarks marks = marksOf(line);
  if (marks.nul) {
    // Columns count from 1: in a line whose third code unit is NUL, the offset is 2 and the column
    // reported is 3.
    const auto column = firstAtMost(line.data(), line.data() + line.size(), u'\0') - line.data() + 1;
    return refuse("cannot run a line with a NUL at column " + std::to_string(column));
  }
  return interpret(line, marks, parent);
}

std::expected<EFI_STATUS, CommandError> Shell::runForExecute(std::u16string_view line, EFI_HANDLE parent,
                                                             std::string& detail) {
  // exit_ is looked at only after the line has run, since the line itself may set it. A reset
  // request stays set so that the callers further out see it and end too.
  auto outcome = runLine(line, parent);
  // exit ends the nested shell that ran the line, not this one; a reset ends every image (ShellServices).
  if (exit_ && exit_->ends != ShellExit::Ends::Machine) exit_.reset();
  if (!outcome) {
    // For an unknown command detail stays empty, as the console line has already told the reason.
    if (outcome.error().kind != CommandError::Kind::UnknownCommand) detail = outcome.error().message;
    report(outcome.error());
  }
  return outcome;
}

std::expected<EFI_STATUS, CommandError> Shell::runImage(std::u16string_view file, const ArgumentList& arguments,
                                                        EFI_HANDLE parent) {
  auto command = volume_.resolve(file);
  if (!command) return std::unexpected(unresolved(file, command.error()));
  // Passing no line, rather than an empty one, is what makes LoadOptions NULL in launch.
  return launch(std::move(*command), ArgvStorage(arguments), parent, std::nullopt);
}

std::expected<EFI_STATUS, CommandError> Shell::launch(ResolvedCommand command, ArgvStorage argv, EFI_HANDLE parent,
                                                      std::optional<std::u16string_view> line) {
  // Far more than any real chain of commands: an image that keeps starting
  // itself is refused with a status before the host's resources run out.
  if (running_ == isolation::kMaxRunningImages) {
    return std::unexpected(
        CommandError{CommandError::Kind::TooDeep, EFI_OUT_OF_RESOURCES,
                     command.name + ": not started, " + std::to_string(running_) + " images are running already"});
  }
  // The file is closed once read: a chain of running images holds no descriptors.
  auto image = [&] {
    const volume::File file = std::move(command.file);
    return pe::PeImage::loadOpened(file.descriptor(), command.name);
  }();
  if (!image) {
    if (image.error().otherMachine != 0 && otherWidth_) {
      return runOtherWidth(command, argv, line, image.error().otherMachine, image.error().message);
    }
    return std::unexpected(CommandError{CommandError::Kind::LoadFailed, image.error().status, image.error().message});
  }
  // Made before any handle, record or trace entry exists, so a failure here can return with
  // nothing to undo.
  const auto stack = isolation::ImageStack::create();
  if (!stack) {
    return std::unexpected(
        CommandError{CommandError::Kind::LoadFailed, EFI_OUT_OF_RESOURCES, command.name + ": " + stack.error()});
  }

  EFI_SYSTEM_TABLE* systemTable = firmware_.systemTable();
  // What a real shell hands an image it starts from FS0:.
  fw::VolumeDevice& device = *firmware_.volume();
  // The path, the options and the protocol structures below are locals that the image's handle
  // points into. They have to stay in place until the handle is destroyed near the end.
  fw::DevicePath filePath = fw::DevicePath::file(command.filePath);
  fw::DevicePath fullPath = device.devicePath().then(filePath);
  // A line that is present but empty still gives the image a pointer and a size of 2 bytes; only
  // an absent line gives NULL and 0. The size counts bytes with the terminator: "a.efi x" has 7
  // code units, so (7 + 1) * 2 = 16. The longest line gives 8,388,610, well within UINT32.
  std::u16string loadOptions(line.value_or(u""));
  EFI_LOADED_IMAGE_PROTOCOL loadedImage{EFI_LOADED_IMAGE_PROTOCOL_REVISION,
                                        parent,
                                        systemTable,
                                        device.handle(),
                                        filePath.protocol(),
                                        nullptr,
                                        line ? static_cast<UINT32>((loadOptions.size() + 1) * sizeof(CHAR16)) : 0,
                                        line ? loadOptions.data() : nullptr,
                                        reinterpret_cast<VOID*>(image->base()),
                                        image->size(),
                                        EfiLoaderCode,
                                        EfiLoaderData,
                                        nullptr};
  auto& handles = firmware_.handles();
  EFI_HANDLE handle = nullptr;
  handles.install(&handle, &gEfiLoadedImageProtocolGuid, &loadedImage);
  handles.install(&handle, &gEfiLoadedImageDevicePathProtocolGuid, fullPath.protocol());
  EFI_SHELL_PARAMETERS_PROTOCOL parameters{argv.argv(), argv.argc(), standardStreams_.in, standardStreams_.out,
                                           standardStreams_.err};
  // A vector of its own, made only where the image gets the interface.
  std::optional<ArgvStorage> interfaceArgv;
  // A separate copy means that an image changing its Argv through one protocol does not alter what
  // the other shows. Only the first element can differ, so argv.argc() below fits both vectors.
  if (world_.interfaceOnImages) interfaceArgv.emplace(world_.interfaceNamesFileOnly ? withBareFileName(argv) : argv);
  EFI_SHELL_INTERFACE interface {
    handle, &loadedImage, interfaceArgv ? interfaceArgv->argv() : nullptr, argv.argc(), nullptr,
        0, standardStreams_.in, standardStreams_.out, standardStreams_.err, nullptr, echo_ ? TRUE : FALSE
  };
  if (world_.parametersOnImages) handles.install(&handle, &gEfiShellParametersProtocolGuid, &parameters);
  if (world_.interfaceOnImages) handles.install(&handle, &gEfiShellInterfaceGuid, &interface);
  if (world_.shellProtocolOnImages) handles.install(&handle, &gEfiShellProtocolGuid, &imageShellProtocol_);
  if (world_.environmentOnImages) handles.install(&handle, &gEfiShellEnvironment2Guid, &imageEnvironment_);

  // The arguments are copied only when records are kept: a run that starts
  // images without end must not grow with what they were given. A copy, so
  // that what the image does to its own leaves what it was given.
  const std::size_t run = runs_.size();
  runs_.push_back(ImageRun{command.name, command.path, handle, parent, image->base(), image->size(),
                           keepRecords_ ? argv : ArgvStorage(ArgumentList{}), running_, std::nullopt, std::nullopt,
                           std::nullopt});

  auto& trace = firmware_.trace();
  const auto traced = trace.begin(kImageEntry, {command.name.c_str(), handle, systemTable, parent, image->base(),
                                                image->size(), &argv, argv.argc()});
  // Raised only around the run, so a command started from inside the image sees the greater depth.
  // The first image runs with a count of 1, which isRootShell still takes as the root shell.
  ++running_;
  auto end = firmware_.images().run(handle, image->entry(), systemTable, {command.name, image->base(), image->size()},
                                    *stack, timeout_);
  --running_;
  const auto& outcome = end.outcome;
  // What an image hands Exit is the shell's to free.
  if (keepRecords_) runs_[run].exitData = fw::exitDataText(end.exitData);
  firmware_.images().discard(end.exitData);
  // A stopped image is a command that ended with EFI_ABORTED: whoever started it goes on.
  std::optional<std::string> stopped;
  if (!outcome) {
    stopped = outcome.error().describe();
    report(command.name + outcome.error().lead() + *stopped);
  }
  // Misuse can accompany a normal return or a stop. With both, the two texts are joined by "; ";
  // misuse alone is enough to make the run count as stopped.
  if (end.misuse) {
    report(command.name + " " + *end.misuse);
    stopped = stopped ? *stopped + "; " + *end.misuse : *end.misuse;
  }
  // An image that returned EFI_SUCCESS but has a misuse noted still ends as EFI_ABORTED. The
  // outcome is read only when stopped is empty, which implies that it holds a status.
  const EFI_STATUS status = stopped ? EFI_ABORTED : *outcome;
  // Must come before stopped is moved into the record, since the trace value points at its
  // characters.
  trace.end(traced, status, {stopped ? TraceValue(stopped->c_str()) : TraceValue{}});

  // Takes the interfaces out of the handle database while the locals they point to are still
  // alive.
  handles.destroy(handle);
  runs_[run].stopped = std::move(stopped);
  runs_[run].status = status;
  return status;
}

// Two statuses come out of this call: the return value says whether the line could be run, and
// StatusCode receives what the command ended with. An image that returns EFI_ABORTED therefore
// gives EFI_SUCCESS here and EFI_ABORTED in StatusCode.
EFI_STATUS Shell::execute(ShellInstance instance, EFI_HANDLE* parent, CHAR16* commandLine, CHAR16** environment,
                          EFI_STATUS* statusCode) {
  // Before anything is built: the stop leaves this frame behind.
  if (isolation::outOfTime()) isolation::stopOutOfTime("its call of Shell.Execute");
  ExecuteCall call{ExecuteProtocol::Shell,
                   instance,
                   reinterpret_cast<std::uintptr_t>(parent),
                   parent ? *parent : nullptr,
                   readCommandLine(commandLine),
                   reinterpret_cast<std::uintptr_t>(environment),
                   reinterpret_cast<std::uintptr_t>(statusCode),
                   std::nullopt,
                   EFI_SUCCESS,
                   std::nullopt};
  // The line may lead to further Execute calls that append to executes_, so the entry is found
  // again by index. It is meaningful only when records are kept, hence the same condition at each
  // use.
  const std::size_t index = executes_.size();
  if (keepRecords_) executes_.push_back(call);
  auto& trace = firmware_.trace();
  const auto traced = trace.begin(kShellExecute, {parent, fw::pointee(parent), commandLine, environment, statusCode});

  std::optional<EFI_STATUS> childStatus;
  // Stays the answer when the parent pointer is null, its handle is no image, or the line or the
  // environment cannot be read. Nothing runs then and StatusCode is not written.
  EFI_STATUS result = EFI_INVALID_PARAMETER;
  std::string detail;
  const auto settings = readEnvironment(environment);
  if (!settings) detail = "an Environment entry is not name=value";
  if (parent && isImageHandle(*parent) && call.commandLine && settings) {
    // The overlay object lives to the end of this block, so it spans the whole run of the line,
    // including whatever the command starts in turn.
    const EnvironmentOverlay overlay(environment_, *settings);
    const auto outcome = runForExecute(*call.commandLine, *parent, detail);
    if (outcome) {
      childStatus = *outcome;
      result = EFI_SUCCESS;
    } else if (outcome.error().kind == CommandError::Kind::UnknownCommand &&
               world_.unknownCommand != UnknownCommandReport::NotFound) {
      // As a real shell reports it: success, with a StatusCode that tells nothing.
      result = EFI_SUCCESS;
      if (world_.unknownCommand == UnknownCommandReport::StaleStatus) childStatus = kStaleStatusCode;
    } else {
      // Here the failure is both the return value and the command status: a file that cannot be
      // opened gives EFI_LOAD_ERROR in each.
      result = outcome.error().status;
      // A line that does not split started no command, so there is no command status.
      if (outcome.error().kind != CommandError::Kind::BadLine) childStatus = result;
    }
  }
  TraceValue statusCodeWritten{};
  // StatusCode is optional for the caller, and it is left as it was when there is no command
  // status to tell.
  if (childStatus && statusCode) {
    *statusCode = *childStatus;
    if (keepRecords_) executes_[index].statusCodeWritten = *childStatus;
    statusCodeWritten = *childStatus;
  }
  if (keepRecords_) executes_[index].result = result;
  trace.end(traced, result, {statusCodeWritten, fw::note(detail)});
  return result;
}

// This protocol has a single status for everything, so a command's own result and a failure to
// start it share the return value. An unknown command gives EFI_NOT_FOUND whatever
// world_.unknownCommand says, since that setting is consulted only in execute.
EFI_STATUS Shell::executeEnvironment(ShellInstance instance, EFI_HANDLE parent, CHAR16* commandLine,
                                     BOOLEAN debugOutput) {
  if (isolation::outOfTime()) isolation::stopOutOfTime("its call of ShellEnvironment2.Execute");
  const std::size_t index = executes_.size();
  // debugOutput is kept and traced but has no effect on how the line runs. The two zeros stand for
  // the environment and status pointers, which this form of Execute does not have.
  const ExecuteCall call{ExecuteProtocol::Environment2,
                         instance,
                         reinterpret_cast<std::uintptr_t>(parent),
                         parent,
                         readCommandLine(commandLine),
                         0,
                         0,
                         debugOutput,
                         EFI_SUCCESS,
                         std::nullopt};
  if (keepRecords_) executes_.push_back(call);
  auto& trace = firmware_.trace();
  const auto traced = trace.begin(kEnvironmentExecute, {parent, commandLine, debugOutput});
  EFI_STATUS result = EFI_INVALID_PARAMETER;
  std::string detail;
  if (isImageHandle(parent) && call.commandLine) {
    const auto outcome = runForExecute(*call.commandLine, parent, detail);
    result = outcome ? *outcome : outcome.error().status;
  }
  if (keepRecords_) executes_[index].result = result;
  trace.end(traced, result, {fw::note(detail)});
  return result;
}

// Runs nothing and does not check the parent. The outcome is known from the start, so the record
// is complete when it is added and the trace is written in one step instead of a begin and an end.
EFI_STATUS Shell::executeForeignEnvironment(EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput) {
  if (keepRecords_) {
    executes_.push_back(ExecuteCall{ExecuteProtocol::ForeignEnvironment2, ShellInstance::Shell,
                                    reinterpret_cast<std::uintptr_t>(parent), parent, readCommandLine(commandLine), 0,
                                    0, debugOutput, EFI_UNSUPPORTED, std::nullopt});
  }
  return firmware_.trace().record(kForeignEnvironmentExecute, {parent, commandLine, debugOutput}, EFI_UNSUPPORTED,
                                  {"not the 1.x shell, nothing run"});
}

}  // namespace host::shell
