#include "Shell/ShellServices.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/LoudStub.h"
#include "Firmware/ServiceBarrier.h"
#include "Shell/Shell.h"
#include "Shell/ShellMembers.h"

namespace host::shell {

using fw::guarded;
namespace {

using fw::Slot;

constexpr UINT32 kShellMajorVersion = 2;
constexpr UINT32 kShellMinorVersion = 2;
constexpr UINT32 kEnvironmentMajorVersion = 1;
constexpr UINT32 kEnvironmentMinorVersion = 0;

using fw::Returns;

// A member that returns a pointer, a BOOLEAN or nothing is a VALUE slot: its stub gives 0.
#define HOST_SHELL_SLOT(member) Slot{"Shell." #member, offsetof(EFI_SHELL_PROTOCOL, member)}
#define HOST_SHELL_VALUE_SLOT(member) Slot{"Shell." #member, offsetof(EFI_SHELL_PROTOCOL, member), Returns::Value}
inline constexpr std::array kShellSlots = {
    HOST_SHELL_SLOT(Execute),           HOST_SHELL_VALUE_SLOT(GetEnv),
    HOST_SHELL_SLOT(SetEnv),            HOST_SHELL_VALUE_SLOT(GetAlias),
    HOST_SHELL_SLOT(SetAlias),          HOST_SHELL_SLOT(GetHelpText),
    HOST_SHELL_VALUE_SLOT(GetDevicePathFromMap), HOST_SHELL_VALUE_SLOT(GetMapFromDevicePath),
    HOST_SHELL_VALUE_SLOT(GetDevicePathFromFilePath), HOST_SHELL_VALUE_SLOT(GetFilePathFromDevicePath),
    HOST_SHELL_SLOT(SetMap),            HOST_SHELL_VALUE_SLOT(GetCurDir),
    HOST_SHELL_SLOT(SetCurDir),         HOST_SHELL_SLOT(OpenFileList),
    HOST_SHELL_SLOT(FreeFileList),      HOST_SHELL_SLOT(RemoveDupInFileList),
    HOST_SHELL_VALUE_SLOT(BatchIsActive),     HOST_SHELL_VALUE_SLOT(IsRootShell),
    HOST_SHELL_VALUE_SLOT(EnablePageBreak),   HOST_SHELL_VALUE_SLOT(DisablePageBreak),
    HOST_SHELL_VALUE_SLOT(GetPageBreak),      HOST_SHELL_SLOT(GetDeviceName),
    HOST_SHELL_VALUE_SLOT(GetFileInfo),       HOST_SHELL_SLOT(SetFileInfo),
    HOST_SHELL_SLOT(OpenFileByName),    HOST_SHELL_SLOT(CloseFile),
    HOST_SHELL_SLOT(CreateFile),        HOST_SHELL_SLOT(ReadFile),
    HOST_SHELL_SLOT(WriteFile),         HOST_SHELL_SLOT(DeleteFile),
    HOST_SHELL_SLOT(DeleteFileByName),  HOST_SHELL_SLOT(GetFilePosition),
    HOST_SHELL_SLOT(SetFilePosition),   HOST_SHELL_SLOT(FlushFile),
    HOST_SHELL_SLOT(FindFiles),         HOST_SHELL_SLOT(FindFilesInDir),
    HOST_SHELL_SLOT(GetFileSize),       HOST_SHELL_SLOT(OpenRoot),
    HOST_SHELL_SLOT(OpenRootByHandle),  HOST_SHELL_SLOT(RegisterGuidName),
    HOST_SHELL_SLOT(GetGuidName),       HOST_SHELL_SLOT(GetGuidFromName),
    HOST_SHELL_VALUE_SLOT(GetEnvEx),
};
#undef HOST_SHELL_SLOT
#undef HOST_SHELL_VALUE_SLOT
// ExecutionBreak, MajorVersion and MinorVersion are data, not services.
static_assert(kShellSlots.size() * sizeof(void*) + sizeof(EFI_EVENT) + 2 * sizeof(UINT32) ==
                  sizeof(EFI_SHELL_PROTOCOL),
              "every EFI_SHELL_PROTOCOL service is listed");
static_assert(fw::coversSlots(std::span(kShellSlots).first<39>(), 0, offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak)) &&
                  fw::coversSlots(std::span(kShellSlots).last<4>(), offsetof(EFI_SHELL_PROTOCOL, RegisterGuidName),
                                  sizeof(EFI_SHELL_PROTOCOL)),
              "EFI_SHELL_PROTOCOL services are listed once, in table order");

#define HOST_ENVIRONMENT_SLOT(member) Slot{"ShellEnvironment2." #member, offsetof(EFI_SHELL_ENVIRONMENT2, member)}
#define HOST_ENVIRONMENT_VALUE_SLOT(member) \
  Slot{"ShellEnvironment2." #member, offsetof(EFI_SHELL_ENVIRONMENT2, member), Returns::Value}
inline constexpr std::array kEnvironmentSlots = {
    HOST_ENVIRONMENT_SLOT(Execute),      HOST_ENVIRONMENT_VALUE_SLOT(GetEnv),
    HOST_ENVIRONMENT_VALUE_SLOT(GetMap),       HOST_ENVIRONMENT_SLOT(AddCmd),
    HOST_ENVIRONMENT_VALUE_SLOT(AddProt),      HOST_ENVIRONMENT_VALUE_SLOT(GetProt),
    HOST_ENVIRONMENT_VALUE_SLOT(CurDir),       HOST_ENVIRONMENT_SLOT(FileMetaArg),
    HOST_ENVIRONMENT_SLOT(FreeFileList), HOST_ENVIRONMENT_SLOT(NewShell),
    HOST_ENVIRONMENT_VALUE_SLOT(BatchIsActive), HOST_ENVIRONMENT_VALUE_SLOT(FreeResources),
};
#undef HOST_ENVIRONMENT_SLOT
#undef HOST_ENVIRONMENT_VALUE_SLOT
static_assert(fw::coversSlots(std::span(kEnvironmentSlots), 0, offsetof(EFI_SHELL_ENVIRONMENT2, SESGuid)),
              "EFI_SHELL_ENVIRONMENT2 services are listed once, in table order");

// Last in an Execute, whose caller holds nothing to destroy: a line that
// reset the system (an image's ResetSystem, or the reset command) ends the
// image that had it run too, and each image that started that one in turn.
void endCallerIfReset() {
  auto& images = activeFirmware().images();
  if (const auto& reset = activeFirmware().reset(); reset && !images.endingAll()) images.endAll(reset->status);
  images.endCallerIfEndingAll();
}

template <ShellInstance kInstance>
EFI_STATUS EFIAPI shellExecute(EFI_HANDLE* parent, CHAR16* commandLine, CHAR16** environment,
                               EFI_STATUS* statusCode) {
  const EFI_STATUS status = activeShell().execute(kInstance, parent, commandLine, environment, statusCode);
  endCallerIfReset();
  return status;
}

template <ShellInstance kInstance>
EFI_STATUS EFIAPI environmentExecute(EFI_HANDLE parent, CHAR16* commandLine, BOOLEAN debugOutput) {
  const EFI_STATUS status = activeShell().executeEnvironment(kInstance, parent, commandLine, debugOutput);
  endCallerIfReset();
  return status;
}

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

void fillEnvironment(EFI_SHELL_ENVIRONMENT2& environment, SHELLENV_EXECUTE execute, const EFI_GUID& sesGuid) {
  fw::fillWithLoudStubs<kEnvironmentSlots>(environment);
  environment.Execute = execute;
  environment.SESGuid = sesGuid;
  environment.MajorVersion = kEnvironmentMajorVersion;
  environment.MinorVersion = kEnvironmentMinorVersion;
}

}  // namespace

std::vector<fw::SlotState> slotStates(const EFI_SHELL_PROTOCOL& protocol) {
  return fw::slotStatesOf<kShellSlots>(protocol);
}

std::vector<fw::SlotState> slotStates(const EFI_SHELL_ENVIRONMENT2& environment) {
  return fw::slotStatesOf<kEnvironmentSlots>(environment);
}

void bindShellProtocol(EFI_SHELL_PROTOCOL& protocol, ShellInstance instance) {
  fw::fillWithLoudStubs<kShellSlots>(protocol);
  protocol.Execute = kShellExecutes[static_cast<std::size_t>(instance)];
  bindEnvironmentMembers(protocol);
  bindFileMembers(protocol);
  bindFileListMembers(protocol);
  bindMappingMembers(protocol);
  protocol.MajorVersion = kShellMajorVersion;
  protocol.MinorVersion = kShellMinorVersion;
}

void bindEnvironment(EFI_SHELL_ENVIRONMENT2& environment, ShellInstance instance) {
  fillEnvironment(environment, kEnvironmentExecutes[static_cast<std::size_t>(instance)], gEfiShellEnvironment2ExtGuid);
  bindEnvironment1xMembers(environment);
  bindFileList1xMembers(environment);
  bindMapping1xMembers(environment);
}

void bindForeignEnvironment(EFI_SHELL_ENVIRONMENT2& environment, const EFI_GUID& sesGuid) {
  fillEnvironment(environment, foreignEnvironmentExecute, sesGuid);
}

}  // namespace host::shell
