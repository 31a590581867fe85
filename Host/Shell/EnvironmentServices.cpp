// The shell members that need no files: environment variables, aliases, the
// current directory, page break, batch and root state, help text, device
// names and GUID names; and their EFI Shell 1.x counterparts. Strings the
// caller must not free live in the shell; those it frees come from the pool.
#include "Active.h"
#include "Firmware/DevicePath.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceBarrier.h"
#include "Shell/Builtins.h"
#include "Shell/Shell.h"
#include "Shell/ShellServices.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"
#include "Support/Utf.h"

namespace host::shell {

namespace {

constexpr UINT32 kVariableNonVolatile = 0x00000001;
constexpr UINT32 kVariableBootServiceAccess = 0x00000002;

// The protocol members get no pointer to their own protocol, so they reach the shell's state
// through here on every call.
Shell& shell() { return activeShell(); }

using fw::TraceValue;

// A value handed out without a status: the trace shows it after Success, or NULL as Not Found.
template <class Call, class Text>
Text* handOut(const Call& call, Text* value) {
  value ? call.returns(EFI_SUCCESS, value) : call.returns(EFI_NOT_FOUND);
  return value;
}

template <class Call>
BOOLEAN truth(const Call& call, bool value) {
  call.returns(EFI_SUCCESS, value);
  return value ? TRUE : FALSE;
}

// A copy in pool memory, which the caller frees: null when the pool is exhausted.
CHAR16* poolCopy(std::u16string_view text) { return poolString(shell().firmware().pool(), text); }

}  // namespace

const CHAR16* EFIAPI getEnv(const CHAR16* name) {
  const ShellCall<"GetEnv"> call(name);
  auto& environment = shell().environment();
  if (!name) {
    // Each name ends with a NUL and the list with another.
    auto& list = environment.listBuffer();
    list.clear();
    for (const Variable* variable : environment.all()) list += variable->name + u'\0';
    list += u'\0';
    call.returns(EFI_SUCCESS, TraceValue{}, environment.all().size());
    return list.data();
  }
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? environment.find(*wanted) : nullptr;
  if (!variable) {
    call.returns(EFI_NOT_FOUND);
    return nullptr;
  }
  call.returns(EFI_SUCCESS, variable->value.c_str(), TraceValue{});
  return variable->value.c_str();
}

const CHAR16* EFIAPI getEnvEx(const CHAR16* name, UINT32* attributes) {
  const ShellCall<"GetEnvEx"> call(name, attributes);
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? shell().environment().find(*wanted) : nullptr;
  if (!variable) {
    call.returns(EFI_NOT_FOUND);
    return nullptr;
  }
  if (attributes) *attributes = kVariableBootServiceAccess | (variable->isVolatile ? 0 : kVariableNonVolatile);
  call.returns(EFI_SUCCESS, variable->value.c_str(), fw::pointee(attributes));
  return variable->value.c_str();
}

namespace {

// Deleting counts as success, but deleting a name that is not there is Not Found. The return after
// the switch serves values outside the enum; leaving out a default lets compilers warn when an
// enumerator is added without a case.
EFI_STATUS setResultStatus(SetResult result) {
  switch (result) {
    case SetResult::Set:
    case SetResult::Deleted: return EFI_SUCCESS;
    case SetResult::ReadOnly: return EFI_ACCESS_DENIED;
    case SetResult::Missing: return EFI_NOT_FOUND;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

EFI_STATUS EFIAPI setEnv(const CHAR16* name, const CHAR16* value, BOOLEAN isVolatile) {
  const ShellCall<"SetEnv"> call(name, value, isVolatile);
  const auto wantedName = readImageString(name);
  const auto wantedValue = value ? readImageString(value) : std::optional<std::u16string>(u"");
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (wantedName && !wantedName->empty() && wantedValue) {
    status = setResultStatus(shell().environment().set(*wantedName, *wantedValue, isVolatile));
  }
  return call.returns(status);
}

const CHAR16* EFIAPI getAlias(const CHAR16* alias, BOOLEAN* isVolatile) {
  const ShellCall<"GetAlias"> call(alias, isVolatile);
  if (!alias) {
    // All alias names, separated by semicolons.
    auto& environment = shell().environment();
    auto& list = environment.listBuffer();
    list.clear();
    for (const Variable* found : environment.allAliases()) list += (list.empty() ? u"" : u";") + found->name;
    return handOut(call, list.c_str());
  }
  const auto wanted = readImageString(alias);
  const Variable* found = wanted ? shell().environment().findAlias(*wanted) : nullptr;
  if (found && isVolatile) *isVolatile = found->isVolatile ? TRUE : FALSE;
  return handOut(call, found ? found->value.c_str() : nullptr);
}

EFI_STATUS EFIAPI setAlias(const CHAR16* command, const CHAR16* alias, BOOLEAN replace, BOOLEAN isVolatile) {
  const ShellCall<"SetAlias"> call(command, alias, replace, isVolatile);
  const auto wantedCommand = readImageString(command);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  auto& environment = shell().environment();
  if (wantedCommand && !wantedCommand->empty()) {
    if (!alias) {
      // No alias: Command names an alias to delete.
      status = setResultStatus(environment.setAlias(*wantedCommand, u"", isVolatile));
    } else if (const auto wantedAlias = readImageString(alias); wantedAlias && !wantedAlias->empty()) {
      status = environment.findAlias(*wantedAlias) && !replace
                   ? EFI_ACCESS_DENIED
                   : setResultStatus(environment.setAlias(*wantedAlias, *wantedCommand, isVolatile));
    }
  }
  return call.returns(status);
}

const CHAR16* EFIAPI getCurDir(const CHAR16* fileSystemMapping) {
  const ShellCall<"GetCurDir"> call(fileSystemMapping);
  const CHAR16* directory = shell().environment().currentDirectoryMapped().c_str();
  if (fileSystemMapping) {
    const auto wanted = readImageString(fileSystemMapping);
    if (!wanted || !namesVolume(*wanted)) directory = nullptr;
  }
  return handOut(call, directory);
}

EFI_STATUS EFIAPI setCurDir(const CHAR16* fileSystem, const CHAR16* directory) {
  const ShellCall<"SetCurDir"> call(fileSystem, directory);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  auto& environment = shell().environment();
  const auto wantedDirectory = readImageString(directory);
  const auto wantedFileSystem = fileSystem ? readImageString(fileSystem) : std::nullopt;
  if (wantedDirectory && (!fileSystem || wantedFileSystem)) {
    status = EFI_NOT_FOUND;
    const std::u16string& typed = *wantedDirectory;
    const bool knownFileSystem = !wantedFileSystem || namesVolume(*wantedFileSystem);
    const auto components = volumeComponents(environment.currentDirectory(), typed);
    if (knownFileSystem && components && shell().volume().exists(*components, Volume::Kind::Folder)) {
      environment.setCurrentDirectory(joinComponents(*components));
      status = EFI_SUCCESS;
    }
  }
  return call.returns(status);
}

BOOLEAN EFIAPI batchIsActive() { return truth(ShellCall<"BatchIsActive">(), shell().batchActive()); }

BOOLEAN EFIAPI isRootShell() { return truth(ShellCall<"IsRootShell">(), shell().isRootShell()); }

VOID EFIAPI enablePageBreak() {
  const ShellCall<"EnablePageBreak"> call;
  shell().pageBreak() = true;
  call.returns(EFI_SUCCESS);
}

VOID EFIAPI disablePageBreak() {
  const ShellCall<"DisablePageBreak"> call;
  shell().pageBreak() = false;
  call.returns(EFI_SUCCESS);
}

BOOLEAN EFIAPI getPageBreak() { return truth(ShellCall<"GetPageBreak">(), shell().pageBreak()); }

EFI_STATUS EFIAPI getHelpText(const CHAR16* command, const CHAR16* sections, CHAR16** helpTextOut) {
  const ShellCall<"GetHelpText"> call(command, sections, helpTextOut);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  const auto wantedCommand = readImageString(command);
  const auto wantedSections = sections ? readImageString(sections) : std::nullopt;
  if (wantedCommand && helpTextOut && (!sections || wantedSections)) {
    status = EFI_NOT_FOUND;
    if (const auto text = helpText(*wantedCommand, wantedSections)) {
      *helpTextOut = poolCopy(*text);
      status = *helpTextOut ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
  }
  return status == EFI_SUCCESS ? call.returns(status, *helpTextOut) : call.returns(status);
}

// No driver on this platform offers a component name; a handle with a
// device path is named by its text, as the shell does when asked to.
EFI_STATUS EFIAPI getDeviceName(EFI_HANDLE deviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS flags, CHAR8* language,
                                CHAR16** bestDeviceName) {
  const ShellCall<"GetDeviceName"> call(deviceHandle, flags, language, bestDeviceName);
  if (!deviceHandle || !bestDeviceName) return call.returns(EFI_INVALID_PARAMETER);
  const auto* path = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
      shell().firmware().handles().interfaceOf(deviceHandle, gEfiDevicePathProtocolGuid));
  const auto nodes = path && (flags & EFI_DEVICE_NAME_USE_DEVICE_PATH) ? fw::readDevicePath(path)
                                                                       : std::unexpected(std::string("no name"));
  EFI_STATUS status = EFI_NOT_FOUND;
  if (nodes) {
    const std::string text = fw::devicePathText(*nodes);
    *bestDeviceName = poolCopy(std::u16string(text.begin(), text.end()));
    status = *bestDeviceName ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return status == EFI_SUCCESS ? call.returns(status, *bestDeviceName) : call.returns(status);
}

EFI_STATUS EFIAPI registerGuidName(const EFI_GUID* guid, const CHAR16* guidName) {
  const ShellCall<"RegisterGuidName"> call(guid, guidName);
  const auto name = readImageString(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (guid && name && !name->empty()) status = shell().guidNames().add(*guid, *name) ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  return call.returns(status);
}

EFI_STATUS EFIAPI getGuidName(const EFI_GUID* guid, const CHAR16** guidName) {
  const ShellCall<"GetGuidName"> call(guid, guidName);
  if (!guid || !guidName) return call.returns(EFI_INVALID_PARAMETER);
  const std::u16string* name = shell().guidNames().nameOf(*guid);
  if (!name) return call.returns(EFI_NOT_FOUND);
  *guidName = name->c_str();
  return call.returns(EFI_SUCCESS, *guidName);
}

EFI_STATUS EFIAPI getGuidFromName(const CHAR16* guidName, EFI_GUID* guid) {
  const ShellCall<"GetGuidFromName"> call(guidName, guid);
  const auto name = readImageString(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (name && guid) {
    const EFI_GUID* found = shell().guidNames().guidOf(*name);
    status = found ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (found) *guid = *found;
  }
  return status == EFI_SUCCESS ? call.returns(status, guid) : call.returns(status);
}

VOID* EFIAPI getEnv1x(CHAR16* name) {
  const EnvironmentCall<"GetEnv"> call(name);
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? shell().environment().find(*wanted) : nullptr;
  return handOut(call, variable ? const_cast<CHAR16*>(variable->value.c_str()) : nullptr);
}

// In pool memory, which the caller frees.
CHAR16* EFIAPI curDir1x(CHAR16* deviceName) {
  const EnvironmentCall<"CurDir"> call(deviceName);
  const auto wanted = deviceName ? readImageString(deviceName) : std::optional<std::u16string>(kVolumeName);
  const bool ours = wanted && namesVolume(*wanted);
  CHAR16* copy = ours ? poolCopy(shell().environment().currentDirectoryPath()) : nullptr;
  copy ? call.returns(EFI_SUCCESS, copy) : call.returns(ours ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND);
  return copy;
}

BOOLEAN EFIAPI batchIsActive1x() { return truth(EnvironmentCall<"BatchIsActive">(), shell().batchActive()); }

// The name the shell knows a protocol by; NULL for one it does not know,
// since this shell makes up no names (GenId).
CHAR16* EFIAPI getProt1x(EFI_GUID* protocol, BOOLEAN genId) {
  const EnvironmentCall<"GetProt"> call(protocol, genId);
  const std::u16string* name = protocol ? shell().guidNames().nameOf(*protocol) : nullptr;
  return handOut(call, name ? const_cast<CHAR16*>(name->c_str()) : nullptr);
}

}  // namespace host::shell
