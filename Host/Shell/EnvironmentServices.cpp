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
#include "Shell/ShellMembers.h"
#include "Shell/ShellPath.h"
#include "Shell/ShellPool.h"
#include "Support/Describe.h"
#include "Support/Utf.h"

namespace host::shell {

using fw::guarded;
namespace {

constexpr UINT32 kVariableNonVolatile = 0x00000001;
constexpr UINT32 kVariableBootServiceAccess = 0x00000002;

Shell& shell() { return activeShell(); }

using fw::TraceService;
using fw::TraceValues;
namespace show = fw::show;

constexpr fw::TraceFields kValue{{"", show::string}};
constexpr TraceService kGetEnv{"Shell.GetEnv", {{"Name", show::string}}, kValue};
constexpr TraceService kGetEnvList{"Shell.GetEnv", {{"Name", show::string}}, {{"Names", show::decimal}}};
constexpr TraceService kGetEnvEx{"Shell.GetEnvEx", {{"Name", show::string}, {"Attributes", show::pointer}},
                                 {{"", show::string}, {"*Attributes", show::hex}}};
constexpr TraceService kSetEnv{"Shell.SetEnv",
                               {{"Name", show::string}, {"Value", show::string}, {"Volatile", show::decimal}}};
constexpr TraceService kGetAlias{"Shell.GetAlias", {{"Alias", show::string}, {"Volatile", show::pointer}}, kValue};
constexpr TraceService kSetAlias{
    "Shell.SetAlias",
    {{"Command", show::string}, {"Alias", show::string}, {"Replace", show::decimal}, {"Volatile", show::decimal}}};
constexpr TraceService kGetCurDir{"Shell.GetCurDir", {{"FileSystemMapping", show::string}}, kValue};
constexpr TraceService kSetCurDir{"Shell.SetCurDir", {{"FileSystem", show::string}, {"Dir", show::string}}};
constexpr fw::TraceFields kTruth{{"", show::decimal}};
constexpr TraceService kBatchIsActive{"Shell.BatchIsActive", {}, kTruth};
constexpr TraceService kIsRootShell{"Shell.IsRootShell", {}, kTruth};
constexpr TraceService kEnablePageBreak{"Shell.EnablePageBreak"};
constexpr TraceService kDisablePageBreak{"Shell.DisablePageBreak"};
constexpr TraceService kGetPageBreak{"Shell.GetPageBreak", {}, kTruth};
constexpr TraceService kGetHelpText{
    "Shell.GetHelpText",
    {{"Command", show::string}, {"Sections", show::string}, {"HelpText", show::pointer}},
    {{"*HelpText", show::pointer}}};
constexpr TraceService kGetDeviceName{"Shell.GetDeviceName",
                                      {{"DeviceHandle", show::handle},
                                       {"Flags", show::hex},
                                       {"Language", show::pointer},
                                       {"BestDeviceName", show::pointer}},
                                      {{"*BestDeviceName", show::string}}};
constexpr TraceService kRegisterGuidName{"Shell.RegisterGuidName", {{"Guid", show::guid}, {"GuidName", show::string}}};
constexpr TraceService kGetGuidName{"Shell.GetGuidName", {{"Guid", show::guid}, {"GuidName", show::pointer}},
                                    {{"*GuidName", show::string}}};
constexpr TraceService kGetGuidFromName{"Shell.GetGuidFromName", {{"GuidName", show::string}, {"Guid", show::pointer}},
                                        {{"*Guid", show::guid}}};
constexpr TraceService kGetEnv1x{"ShellEnvironment2.GetEnv", {{"Name", show::string}}, kValue};
constexpr TraceService kCurDir1x{"ShellEnvironment2.CurDir", {{"DeviceName", show::string}}, kValue};
constexpr TraceService kBatchIsActive1x{"ShellEnvironment2.BatchIsActive", {}, kTruth};
constexpr TraceService kGetProt1x{"ShellEnvironment2.GetProt", {{"Protocol", show::guid}, {"GenId", show::decimal}},
                                  kValue};

EFI_STATUS trace(const TraceService& service, const TraceValues& arguments, EFI_STATUS status,
                 const TraceValues& results = {}) {
  return shell().firmware().trace().record(service, arguments, status, results);
}

// A value handed out without a status: the trace shows it after Success, or NULL as Not Found.
template <class Text>
Text* traceValue(const TraceService& service, const TraceValues& arguments, Text* value) {
  trace(service, arguments, value ? EFI_SUCCESS : EFI_NOT_FOUND, value ? TraceValues{value} : TraceValues{});
  return value;
}

BOOLEAN traceTruth(const TraceService& service, bool value) {
  trace(service, {}, EFI_SUCCESS, {value});
  return value ? TRUE : FALSE;
}

// A copy in pool memory, which the caller frees: null when the pool is exhausted.
CHAR16* poolCopy(std::u16string_view text) { return poolString(shell().firmware().pool(), text); }

}  // namespace

const CHAR16* EFIAPI getEnv(const CHAR16* name) {
  auto& environment = shell().environment();
  if (!name) {
    // Each name ends with a NUL and the list with another.
    auto& list = environment.listBuffer();
    list.clear();
    for (const Variable* variable : environment.all()) list += variable->name + u'\0';
    list += u'\0';
    trace(kGetEnvList, {name}, EFI_SUCCESS, {environment.all().size()});
    return list.data();
  }
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? environment.find(*wanted) : nullptr;
  return traceValue(kGetEnv, {name}, variable ? variable->value.c_str() : nullptr);
}

const CHAR16* EFIAPI getEnvEx(const CHAR16* name, UINT32* attributes) {
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? shell().environment().find(*wanted) : nullptr;
  if (!variable) {
    trace(kGetEnvEx, {name, attributes}, EFI_NOT_FOUND);
    return nullptr;
  }
  if (attributes) *attributes = kVariableBootServiceAccess | (variable->isVolatile ? 0 : kVariableNonVolatile);
  trace(kGetEnvEx, {name, attributes}, EFI_SUCCESS, {variable->value.c_str(), fw::pointee(attributes)});
  return variable->value.c_str();
}

namespace {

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
  const auto wantedName = readImageString(name);
  const auto wantedValue = value ? readImageString(value) : std::optional<std::u16string>(u"");
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (wantedName && !wantedName->empty() && wantedValue) {
    status = setResultStatus(shell().environment().set(*wantedName, *wantedValue, isVolatile));
  }
  return trace(kSetEnv, {name, value, isVolatile}, status);
}

const CHAR16* EFIAPI getAlias(const CHAR16* alias, BOOLEAN* isVolatile) {
  if (!alias) {
    // All alias names, separated by semicolons.
    auto& environment = shell().environment();
    auto& list = environment.listBuffer();
    list.clear();
    for (const Variable* found : environment.allAliases()) list += (list.empty() ? u"" : u";") + found->name;
    return traceValue(kGetAlias, {alias, isVolatile}, list.c_str());
  }
  const auto wanted = readImageString(alias);
  const Variable* found = wanted ? shell().environment().findAlias(*wanted) : nullptr;
  if (found && isVolatile) *isVolatile = found->isVolatile ? TRUE : FALSE;
  return traceValue(kGetAlias, {alias, isVolatile}, found ? found->value.c_str() : nullptr);
}

EFI_STATUS EFIAPI setAlias(const CHAR16* command, const CHAR16* alias, BOOLEAN replace, BOOLEAN isVolatile) {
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
  return trace(kSetAlias, {command, alias, replace, isVolatile}, status);
}

const CHAR16* EFIAPI getCurDir(const CHAR16* fileSystemMapping) {
  const CHAR16* directory = shell().environment().currentDirectoryMapped().c_str();
  if (fileSystemMapping) {
    const auto wanted = readImageString(fileSystemMapping);
    if (!wanted || !namesVolume(*wanted)) directory = nullptr;
  }
  return traceValue(kGetCurDir, {fileSystemMapping}, directory);
}

EFI_STATUS EFIAPI setCurDir(const CHAR16* fileSystem, const CHAR16* directory) {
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
  return trace(kSetCurDir, {fileSystem, directory}, status);
}

BOOLEAN EFIAPI batchIsActive() { return traceTruth(kBatchIsActive, shell().batchActive()); }

BOOLEAN EFIAPI isRootShell() { return traceTruth(kIsRootShell, shell().isRootShell()); }

VOID EFIAPI enablePageBreak() {
  shell().pageBreak() = true;
  trace(kEnablePageBreak, {}, EFI_SUCCESS);
}

VOID EFIAPI disablePageBreak() {
  shell().pageBreak() = false;
  trace(kDisablePageBreak, {}, EFI_SUCCESS);
}

BOOLEAN EFIAPI getPageBreak() { return traceTruth(kGetPageBreak, shell().pageBreak()); }

EFI_STATUS EFIAPI getHelpText(const CHAR16* command, const CHAR16* sections, CHAR16** helpTextOut) {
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
  return trace(kGetHelpText, {command, sections, helpTextOut}, status,
               status == EFI_SUCCESS ? TraceValues{*helpTextOut} : TraceValues{});
}

namespace {

// No driver on this platform offers a component name; a handle with a
// device path is named by its text, as the shell does when asked to.
}  // namespace

EFI_STATUS EFIAPI getDeviceName(EFI_HANDLE deviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS flags, CHAR8* language,
                                CHAR16** bestDeviceName) {
  const TraceValues arguments{deviceHandle, flags, language, bestDeviceName};
  if (!deviceHandle || !bestDeviceName) return trace(kGetDeviceName, arguments, EFI_INVALID_PARAMETER);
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
  return trace(kGetDeviceName, arguments, status, status == EFI_SUCCESS ? TraceValues{*bestDeviceName} : TraceValues{});
}

EFI_STATUS EFIAPI registerGuidName(const EFI_GUID* guid, const CHAR16* guidName) {
  const auto name = readImageString(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (guid && name && !name->empty()) status = shell().guidNames().add(*guid, *name) ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  return trace(kRegisterGuidName, {guid, guidName}, status);
}

EFI_STATUS EFIAPI getGuidName(const EFI_GUID* guid, const CHAR16** guidName) {
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  TraceValues results;
  if (guid && guidName) {
    const std::u16string* name = shell().guidNames().nameOf(*guid);
    status = name ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (name) {
      *guidName = name->c_str();
      results = {*guidName};
    }
  }
  return trace(kGetGuidName, {guid, guidName}, status, results);
}

EFI_STATUS EFIAPI getGuidFromName(const CHAR16* guidName, EFI_GUID* guid) {
  const auto name = readImageString(guidName);
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (name && guid) {
    const EFI_GUID* found = shell().guidNames().guidOf(*name);
    status = found ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (found) *guid = *found;
  }
  return trace(kGetGuidFromName, {guidName, guid}, status, status == EFI_SUCCESS ? TraceValues{guid} : TraceValues{});
}

VOID* EFIAPI getEnv1x(CHAR16* name) {
  const auto wanted = readImageString(name);
  const Variable* variable = wanted ? shell().environment().find(*wanted) : nullptr;
  return traceValue(kGetEnv1x, {name}, variable ? const_cast<CHAR16*>(variable->value.c_str()) : nullptr);
}

namespace {

// In pool memory, which the caller frees.
}  // namespace

CHAR16* EFIAPI curDir1x(CHAR16* deviceName) {
  const auto wanted = deviceName ? readImageString(deviceName) : std::optional<std::u16string>(kVolumeName);
  const bool ours = wanted && namesVolume(*wanted);
  CHAR16* copy = ours ? poolCopy(shell().environment().currentDirectoryPath()) : nullptr;
  trace(kCurDir1x, {deviceName}, copy ? EFI_SUCCESS : ours ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND,
        copy ? TraceValues{copy} : TraceValues{});
  return copy;
}

BOOLEAN EFIAPI batchIsActive1x() { return traceTruth(kBatchIsActive1x, shell().batchActive()); }

namespace {

// The name the shell knows a protocol by; NULL for one it does not know,
// since this shell makes up no names (GenId).
}  // namespace

CHAR16* EFIAPI getProt1x(EFI_GUID* protocol, BOOLEAN genId) {
  const std::u16string* name = protocol ? shell().guidNames().nameOf(*protocol) : nullptr;
  return traceValue(kGetProt1x, {protocol, genId}, name ? const_cast<CHAR16*>(name->c_str()) : nullptr);
}



}  // namespace host::shell
