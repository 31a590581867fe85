// The shell members that need no files: environment variables, aliases, the
// current directory, page break, batch and root state, help text, device
// names and GUID names; and their EFI Shell 1.x counterparts. Strings the
// caller must not free live in the shell; those it frees come from the pool.
#include "Active.h"
#include "Firmware/DevicePath.h"
#include "Firmware/Firmware.h"
#include "Shell/Builtins.h"
#include "Shell/Shell.h"
#include "Shell/ShellMembers.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"
#include "Support/Utf.h"

namespace host::shell {
namespace {

constexpr UINT32 kVariableNonVolatile = 0x00000001;
constexpr UINT32 kVariableBootServiceAccess = 0x00000002;

Shell& shell() { return activeShell(); }

void trace(const char* member, std::string arguments, EFI_STATUS status, std::string detail = {}) {
  shell().firmware().trace().record(concat({"Shell.", member}), std::move(arguments), status, std::move(detail));
}

// A value handed out without a status: the trace shows it after Success, or NULL as Not Found.
const CHAR16* traceValue(const char* member, std::string arguments, const CHAR16* value) {
  trace(member, std::move(arguments), value ? EFI_SUCCESS : EFI_NOT_FOUND,
        value ? "= " + stringLiteral(value) : "= NULL");
  return value;
}

std::string nameArgument(const char* label, const CHAR16* text) { return concat({label, "=", imageStringText(text)}); }

// A copy in pool memory, which the caller frees: null when the pool is exhausted.
CHAR16* poolCopy(std::u16string_view text) { return poolString(shell().firmware().pool(), text); }

const CHAR16* EFIAPI getEnv(const CHAR16* name) {
  const std::string arguments = nameArgument("Name", name);
  auto& environment = shell().environment();
  if (!name) {
    // Each name ends with a NUL and the list with another.
    auto& list = environment.listBuffer();
    list.clear();
    for (const Variable* variable : environment.all()) list += variable->name + u'\0';
    list += u'\0';
    trace("GetEnv", arguments, EFI_SUCCESS, "= the list of " + std::to_string(environment.all().size()) + " names");
    return list.data();
  }
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? environment.find(*wanted) : nullptr;
  return traceValue("GetEnv", arguments, variable ? variable->value.c_str() : nullptr);
}

const CHAR16* EFIAPI getEnvEx(const CHAR16* name, UINT32* attributes) {
  const std::string arguments = nameArgument("Name", name) + ", Attributes=" + pointer(attributes);
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? shell().environment().find(*wanted) : nullptr;
  if (variable && attributes) {
    *attributes = kVariableBootServiceAccess | (variable->isVolatile ? 0 : kVariableNonVolatile);
  }
  return traceValue("GetEnvEx", arguments, variable ? variable->value.c_str() : nullptr);
}

EFI_STATUS setResultStatus(SetResult result) {
  switch (result) {
    case SetResult::Set:
    case SetResult::Deleted: return EFI_SUCCESS;
    case SetResult::ReadOnly: return EFI_ACCESS_DENIED;
    case SetResult::Missing: return EFI_NOT_FOUND;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI setEnv(const CHAR16* name, const CHAR16* value, BOOLEAN isVolatile) {
  const std::string arguments = nameArgument("Name", name) + ", " + nameArgument("Value", value) +
                                ", Volatile=" + std::to_string(isVolatile);
  const auto wantedName = readImageString(name);
  const auto wantedValue = value ? readImageString(value) : std::optional<std::u16string>(u"");
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (wantedName && !wantedName->empty() && wantedValue) {
    status = setResultStatus(shell().environment().set(*wantedName, *wantedValue, isVolatile));
  }
  trace("SetEnv", arguments, status);
  return status;
}

const CHAR16* EFIAPI getAlias(const CHAR16* alias, BOOLEAN* isVolatile) {
  const std::string arguments = nameArgument("Alias", alias) + ", Volatile=" + pointer(isVolatile);
  if (!alias) {
    // All alias names, separated by semicolons.
    auto& environment = shell().environment();
    auto& list = environment.listBuffer();
    list.clear();
    for (const Variable* found : environment.allAliases()) list += (list.empty() ? u"" : u";") + found->name;
    return traceValue("GetAlias", arguments, list.c_str());
  }
  const auto wanted = readImageString(alias);
  const Variable* found = wanted ? shell().environment().findAlias(*wanted) : nullptr;
  if (found && isVolatile) *isVolatile = found->isVolatile ? TRUE : FALSE;
  return traceValue("GetAlias", arguments, found ? found->value.c_str() : nullptr);
}

EFI_STATUS EFIAPI setAlias(const CHAR16* command, const CHAR16* alias, BOOLEAN replace, BOOLEAN isVolatile) {
  const std::string arguments = nameArgument("Command", command) + ", " + nameArgument("Alias", alias) +
                                ", Replace=" + std::to_string(replace) + ", Volatile=" + std::to_string(isVolatile);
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
  trace("SetAlias", arguments, status);
  return status;
}

const CHAR16* EFIAPI getCurDir(const CHAR16* fileSystemMapping) {
  const std::string arguments = nameArgument("FileSystemMapping", fileSystemMapping);
  const CHAR16* directory = shell().environment().currentDirectoryPath().c_str();
  if (fileSystemMapping) {
    const auto wanted = readImageString(fileSystemMapping);
    if (!wanted || !namesVolume(*wanted)) directory = nullptr;
  }
  return traceValue("GetCurDir", arguments, directory);
}

EFI_STATUS EFIAPI setCurDir(const CHAR16* fileSystem, const CHAR16* directory) {
  const std::string arguments = nameArgument("FileSystem", fileSystem) + ", " + nameArgument("Dir", directory);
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
  trace("SetCurDir", arguments, status);
  return status;
}

BOOLEAN EFIAPI batchIsActive() {
  const bool active = shell().batchActive();
  trace("BatchIsActive", "", EFI_SUCCESS, active ? "= TRUE" : "= FALSE");
  return active ? TRUE : FALSE;
}

BOOLEAN EFIAPI isRootShell() {
  const bool root = shell().isRootShell();
  trace("IsRootShell", "", EFI_SUCCESS, root ? "= TRUE" : "= FALSE");
  return root ? TRUE : FALSE;
}

VOID EFIAPI enablePageBreak() {
  shell().pageBreak() = true;
  trace("EnablePageBreak", "", EFI_SUCCESS);
}

VOID EFIAPI disablePageBreak() {
  shell().pageBreak() = false;
  trace("DisablePageBreak", "", EFI_SUCCESS);
}

BOOLEAN EFIAPI getPageBreak() {
  const bool on = shell().pageBreak();
  trace("GetPageBreak", "", EFI_SUCCESS, on ? "= TRUE" : "= FALSE");
  return on ? TRUE : FALSE;
}

EFI_STATUS EFIAPI getHelpText(const CHAR16* command, const CHAR16* sections, CHAR16** helpTextOut) {
  const std::string arguments = nameArgument("Command", command) + ", " + nameArgument("Sections", sections) +
                                ", HelpText=" + pointer(helpTextOut);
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
  trace("GetHelpText", arguments, status, status == EFI_SUCCESS ? "*HelpText=" + pointer(*helpTextOut) : "");
  return status;
}

// No driver on this platform offers a component name; a handle with a
// device path is named by its text, as the shell does when asked to.
EFI_STATUS EFIAPI getDeviceName(EFI_HANDLE deviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS flags, CHAR8* language,
                                CHAR16** bestDeviceName) {
  const std::string arguments = "DeviceHandle=" + pointer(deviceHandle) + ", Flags=" + hex(flags) +
                                ", Language=" + pointer(language) + ", BestDeviceName=" + pointer(bestDeviceName);
  if (!deviceHandle || !bestDeviceName) {
    trace("GetDeviceName", arguments, EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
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
  trace("GetDeviceName", arguments, status, status == EFI_SUCCESS ? "*BestDeviceName=" + stringLiteral(*bestDeviceName) : "");
  return status;
}

EFI_STATUS EFIAPI registerGuidName(const EFI_GUID* guid, const CHAR16* guidName) {
  const std::string arguments = "Guid=" + guidText(guid) + ", " + nameArgument("GuidName", guidName);
  const auto name = readImageString(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (guid && name && !name->empty()) status = shell().guidNames().add(*guid, *name) ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  trace("RegisterGuidName", arguments, status);
  return status;
}

EFI_STATUS EFIAPI getGuidName(const EFI_GUID* guid, const CHAR16** guidName) {
  const std::string arguments = "Guid=" + guidText(guid) + ", GuidName=" + pointer(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  std::string detail;
  if (guid && guidName) {
    const std::u16string* name = shell().guidNames().nameOf(*guid);
    status = name ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (name) {
      *guidName = name->c_str();
      detail = "*GuidName=" + stringLiteral(*name);
    }
  }
  trace("GetGuidName", arguments, status, detail);
  return status;
}

EFI_STATUS EFIAPI getGuidFromName(const CHAR16* guidName, EFI_GUID* guid) {
  const std::string arguments = nameArgument("GuidName", guidName) + ", Guid=" + pointer(guid);
  const auto name = readImageString(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  std::string detail;
  if (name && guid) {
    const EFI_GUID* found = shell().guidNames().guidOf(*name);
    status = found ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (found) {
      *guid = *found;
      detail = "*Guid=" + guidText(*found);
    }
  }
  trace("GetGuidFromName", arguments, status, detail);
  return status;
}

void trace1x(const char* member, std::string arguments, EFI_STATUS status, std::string detail = {}) {
  shell().firmware().trace().record(concat({"ShellEnvironment2.", member}), std::move(arguments), status,
                                    std::move(detail));
}

VOID* EFIAPI getEnv1x(CHAR16* name) {
  const std::string arguments = nameArgument("Name", name);
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? shell().environment().find(*wanted) : nullptr;
  const CHAR16* value = variable ? variable->value.c_str() : nullptr;
  trace1x("GetEnv", arguments, value ? EFI_SUCCESS : EFI_NOT_FOUND, value ? "= " + stringLiteral(value) : "= NULL");
  return const_cast<CHAR16*>(value);
}

CHAR16* EFIAPI curDir1x(CHAR16* deviceName) {
  const std::string arguments = nameArgument("DeviceName", deviceName);
  const auto wanted = deviceName ? readImageString(deviceName) : std::optional<std::u16string>(kVolumeName);
  const bool ours = wanted && namesVolume(*wanted);
  CHAR16* copy = ours ? poolCopy(shell().environment().currentDirectoryPath()) : nullptr;
  trace1x("CurDir", arguments, copy ? EFI_SUCCESS : ours ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND,
          copy ? "= " + stringLiteral(copy) + " (pool)" : "= NULL");
  return copy;
}

BOOLEAN EFIAPI batchIsActive1x() {
  const bool active = shell().batchActive();
  trace1x("BatchIsActive", "", EFI_SUCCESS, active ? "= TRUE" : "= FALSE");
  return active ? TRUE : FALSE;
}

// The name the shell knows a protocol by; NULL for one it does not know,
// since this shell makes up no names (GenId).
CHAR16* EFIAPI getProt1x(EFI_GUID* protocol, BOOLEAN genId) {
  const std::u16string* name = protocol ? shell().guidNames().nameOf(*protocol) : nullptr;
  trace1x("GetProt", "Protocol=" + guidText(protocol) + ", GenId=" + std::to_string(genId),
          name ? EFI_SUCCESS : EFI_NOT_FOUND, name ? "= " + stringLiteral(*name) : "= NULL");
  return name ? const_cast<CHAR16*>(name->c_str()) : nullptr;
}

}  // namespace

void bindEnvironmentMembers(EFI_SHELL_PROTOCOL& protocol) {
  protocol.GetEnv = getEnv;
  protocol.GetEnvEx = getEnvEx;
  protocol.SetEnv = setEnv;
  protocol.GetAlias = getAlias;
  protocol.SetAlias = setAlias;
  protocol.GetCurDir = getCurDir;
  protocol.SetCurDir = setCurDir;
  protocol.BatchIsActive = batchIsActive;
  protocol.IsRootShell = isRootShell;
  protocol.EnablePageBreak = enablePageBreak;
  protocol.DisablePageBreak = disablePageBreak;
  protocol.GetPageBreak = getPageBreak;
  protocol.GetHelpText = getHelpText;
  protocol.GetDeviceName = getDeviceName;
  protocol.RegisterGuidName = registerGuidName;
  protocol.GetGuidName = getGuidName;
  protocol.GetGuidFromName = getGuidFromName;
}

void bindEnvironment1xMembers(EFI_SHELL_ENVIRONMENT2& environment) {
  environment.GetEnv = getEnv1x;
  environment.CurDir = curDir1x;
  environment.BatchIsActive = batchIsActive1x;
  environment.GetProt = getProt1x;
}

}  // namespace host::shell
