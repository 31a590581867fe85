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

constexpr UINT32 kShellMajorVersion = 2;
constexpr UINT32 kShellMinorVersion = 2;
constexpr UINT32 kEnvironmentMajorVersion = 1;
constexpr UINT32 kEnvironmentMinorVersion = 0;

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

using ShellProtocol = EFI_SHELL_PROTOCOL;
using Environment = EFI_SHELL_ENVIRONMENT2;

// Execute is the Shell instance's here; each instance's table gets its own.
constexpr auto kShellServices = fw::serviceTable<ShellProtocol>("Shell", {
    {HOST_SERVICE(ShellProtocol, Execute, shellExecute<ShellInstance::Shell>)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetEnv, getEnv)},
    {HOST_SERVICE(ShellProtocol, SetEnv, setEnv)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetAlias, getAlias)},
    {HOST_SERVICE(ShellProtocol, SetAlias, setAlias)},
    {HOST_SERVICE(ShellProtocol, GetHelpText, getHelpText)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetDevicePathFromMap, getDevicePathFromMap)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetMapFromDevicePath, getMapFromDevicePath)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetDevicePathFromFilePath, getDevicePathFromFilePath)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetFilePathFromDevicePath, getFilePathFromDevicePath)},
    {HOST_UNPROVIDED(ShellProtocol, SetMap)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetCurDir, getCurDir)},
    {HOST_SERVICE(ShellProtocol, SetCurDir, setCurDir)},
    {HOST_SERVICE(ShellProtocol, OpenFileList, openFileList)},
    {HOST_SERVICE(ShellProtocol, FreeFileList, freeFileList)},
    {HOST_SERVICE(ShellProtocol, RemoveDupInFileList, removeDupInFileList)},
    {HOST_VALUE_SERVICE(ShellProtocol, BatchIsActive, batchIsActive)},
    {HOST_VALUE_SERVICE(ShellProtocol, IsRootShell, isRootShell)},
    {HOST_VALUE_SERVICE(ShellProtocol, EnablePageBreak, enablePageBreak)},
    {HOST_VALUE_SERVICE(ShellProtocol, DisablePageBreak, disablePageBreak)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetPageBreak, getPageBreak)},
    {HOST_SERVICE(ShellProtocol, GetDeviceName, getDeviceName)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetFileInfo, getFileInfo)},
    {HOST_SERVICE(ShellProtocol, SetFileInfo, setFileInfo)},
    {HOST_SERVICE(ShellProtocol, OpenFileByName, openFileByName)},
    {HOST_SERVICE(ShellProtocol, CloseFile, closeFile)},
    {HOST_SERVICE(ShellProtocol, CreateFile, createFile)},
    {HOST_SERVICE(ShellProtocol, ReadFile, readFile)},
    {HOST_SERVICE(ShellProtocol, WriteFile, writeFile)},
    {HOST_SERVICE(ShellProtocol, DeleteFile, deleteFile)},
    {HOST_SERVICE(ShellProtocol, DeleteFileByName, deleteFileByName)},
    {HOST_SERVICE(ShellProtocol, GetFilePosition, getFilePosition)},
    {HOST_SERVICE(ShellProtocol, SetFilePosition, setFilePosition)},
    {HOST_SERVICE(ShellProtocol, FlushFile, flushFile)},
    {HOST_SERVICE(ShellProtocol, FindFiles, findFiles)},
    {HOST_SERVICE(ShellProtocol, FindFilesInDir, findFilesInDir)},
    {HOST_SERVICE(ShellProtocol, GetFileSize, getFileSize)},
    {HOST_SERVICE(ShellProtocol, OpenRoot, openRoot)},
    {HOST_SERVICE(ShellProtocol, OpenRootByHandle, openRootByHandle)},
    {HOST_SERVICE(ShellProtocol, RegisterGuidName, registerGuidName)},
    {HOST_SERVICE(ShellProtocol, GetGuidName, getGuidName)},
    {HOST_SERVICE(ShellProtocol, GetGuidFromName, getGuidFromName)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetEnvEx, getEnvEx)},
});
// ExecutionBreak, MajorVersion and MinorVersion are data, not services.
static_assert(kShellServices.rows.size() * sizeof(void*) + sizeof(EFI_EVENT) + 2 * sizeof(UINT32) ==
                  sizeof(EFI_SHELL_PROTOCOL),
              "every EFI_SHELL_PROTOCOL service is listed");
static_assert(fw::coversSlots(std::span(kShellServices.rows).first<39>(), 0,
                              offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak)) &&
                  fw::coversSlots(std::span(kShellServices.rows).last<4>(),
                                  offsetof(EFI_SHELL_PROTOCOL, RegisterGuidName), sizeof(EFI_SHELL_PROTOCOL)),
              "EFI_SHELL_PROTOCOL services are listed once, in table order");

constexpr auto kEnvironmentServices = fw::serviceTable<Environment>("ShellEnvironment2", {
    {HOST_SERVICE(Environment, Execute, environmentExecute<ShellInstance::Shell>)},
    {HOST_VALUE_SERVICE(Environment, GetEnv, getEnv1x)},
    {HOST_UNGUARDED_VALUE_SERVICE(Environment, GetMap, getMap1x)},
    {HOST_UNPROVIDED(Environment, AddCmd)},
    {HOST_VALUE_UNPROVIDED(Environment, AddProt)},
    {HOST_VALUE_SERVICE(Environment, GetProt, getProt1x)},
    {HOST_VALUE_SERVICE(Environment, CurDir, curDir1x)},
    {HOST_UNGUARDED_SERVICE(Environment, FileMetaArg, fileMetaArg1x)},
    {HOST_UNGUARDED_SERVICE(Environment, FreeFileList, freeFileList1x)},
    {HOST_UNPROVIDED(Environment, NewShell)},
    {HOST_VALUE_SERVICE(Environment, BatchIsActive, batchIsActive1x)},
    {HOST_VALUE_UNPROVIDED(Environment, FreeResources)},
});
static_assert(fw::coversSlots(kEnvironmentServices.rows, 0, offsetof(EFI_SHELL_ENVIRONMENT2, SESGuid)),
              "EFI_SHELL_ENVIRONMENT2 services are listed once, in table order");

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
