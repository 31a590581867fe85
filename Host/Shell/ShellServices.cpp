#include "Shell/ShellServices.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Shell/Shell.h"

namespace host::shell {

using fw::guarded;
namespace {

constexpr UINT32 kShellMajorVersion = 2;
constexpr UINT32 kShellMinorVersion = 2;
constexpr UINT32 kEnvironmentMajorVersion = 1;
constexpr UINT32 kEnvironmentMinorVersion = 0;

// Last in an Execute, whose caller holds nothing to destroy: a line that
// reset the system (an image's ResetSystem, or the reset command) ends the
// image that had it run too, and each image that started that one in turn.
void endCallerIfReset() {
  auto& images = activeFirmware().images();
  // The ending is begun once, with the reset's own status. When a nested Execute has already begun
  // it, endingAll() is true and the first status stands.
  if (const auto& reset = activeFirmware().reset(); reset && !images.endingAll()) images.endAll(reset->status);
  // Runs whether or not this call began the ending: as nested calls return, each outer Execute
  // comes through here and ends its own caller.
  images.endCallerIfEndingAll();
}

}  // namespace

template <ShellInstance kInstance>
EFI_STATUS EFIAPI shellExecute(EFI_HANDLE* parent, CHAR16* commandLine, CHAR16** environment, EFI_STATUS* statusCode) {
  const EFI_STATUS status = activeShell().execute(kInstance, parent, commandLine, environment, statusCode);
  endCallerIfReset();
  return status;
}

// The 1.x form takes the parent handle by value and has no StatusCode to fill, so the returned
// status is the whole report. The reset check follows for the same reason as in shellExecute.
template <ShellInstance kInstance>
EFI_STATUS EFIAPI environmentExecute(EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput) {
  const EFI_STATUS status = activeShell().executeEnvironment(kInstance, parent, commandLine, debugOutput);
  endCallerIfReset();
  return status;
}

namespace {

// One function serves all the foreign tables, so the shell isn't told which of them was called.
// The line is refused, not run, so no reset check follows.
EFI_STATUS EFIAPI foreignEnvironmentExecute(EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput) {
  return activeShell().executeForeignEnvironment(parent, commandLine, debugOutput);
}

// Indexed by ShellInstance.
constexpr EFI_SHELL_EXECUTE kShellExecutes[] = {guarded<shellExecute<ShellInstance::Shell>>,
                                                guarded<shellExecute<ShellInstance::Image>>,
                                                guarded<shellExecute<ShellInstance::Second>>};
constexpr SHELLENV_EXECUTE kEnvironmentExecutes[] = {guarded<environmentExecute<ShellInstance::Shell>>,
                                                     guarded<environmentExecute<ShellInstance::Image>>,
                                                     guarded<environmentExecute<ShellInstance::Second>>};

void setEnvironmentData(EFI_SHELL_ENVIRONMENT2& environment, SHELLENV_EXECUTE execute, const EFI_GUID& sesGuid) {
  environment.Execute = execute;
  environment.SESGuid = sesGuid;
  environment.MajorVersion = kEnvironmentMajorVersion;
  environment.MinorVersion = kEnvironmentMinorVersion;
}

}  // namespace

fw::ServiceListing shellServiceListing() { return fw::listingOf<kShellServices>(); }
fw::ServiceListing environmentServiceListing() { return fw::listingOf<kEnvironmentServices>(); }

std::vector<fw::SlotState> slotStates(const EFI_SHELL_PROTOCOL& protocol) {
  return fw::slotStatesOf<kShellServices>(protocol);
}

std::vector<fw::SlotState> slotStates(const EFI_SHELL_ENVIRONMENT2& environment) {
  return fw::slotStatesOf<kEnvironmentServices>(environment);
}

void bindShellProtocol(EFI_SHELL_PROTOCOL& protocol, ShellInstance instance) {
  fw::bindTable<kShellServices>(protocol);
  protocol.Execute = kShellExecutes[static_cast<std::size_t>(instance)];
  protocol.MajorVersion = kShellMajorVersion;
  protocol.MinorVersion = kShellMinorVersion;
}

void bindEnvironment(EFI_SHELL_ENVIRONMENT2& environment, ShellInstance instance) {
  fw::bindTable<kEnvironmentServices>(environment);
  setEnvironmentData(environment, kEnvironmentExecutes[static_cast<std::size_t>(instance)],
                     gEfiShellEnvironment2ExtGuid);
}

void bindForeignEnvironment(EFI_SHELL_ENVIRONMENT2& environment, const EFI_GUID& sesGuid) {
  fw::fillWithLoudStubs<kEnvironmentServices>(environment);
  setEnvironmentData(environment, foreignEnvironmentExecute, sesGuid);
}

}  // namespace host::shell
