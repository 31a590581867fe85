// EFI_SHELL_PROTOCOL and EFI_SHELL_ENVIRONMENT2 as rows, in table order: each
// member's function, how its calls are traced, or its loud stub. Each member
// lives in the file of its group (ShellMembers.h) and records its calls with
// ShellCall<"Member"> or EnvironmentCall<"Member">; ShellServices.cpp binds
// the tables, with an Execute of its own for each shell instance.
#ifndef HOST_SHELL_SHELL_SERVICES_H_
#define HOST_SHELL_SHELL_SERVICES_H_

#include "Firmware/LoudStub.h"
#include "Firmware/ServiceTable.h"
#include "Firmware/TracedCall.h"
#include "Shell/Records.h"
#include "Shell/ShellMembers.h"

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/Shell.h>

#include <cstddef>
#include <span>
#include <vector>

namespace host::shell {
namespace shell_rows {

using ShellProtocol = EFI_SHELL_PROTOCOL;
using Environment1x = EFI_SHELL_ENVIRONMENT2;
namespace show = fw::show;
using fw::TraceField;
using fw::TraceFields;

constexpr TraceFields kText{{"", show::string}};
constexpr TraceFields kTruth{{"", show::decimal}};
constexpr TraceFields kPointer{{"", show::pointer}};
constexpr TraceFields kNote{{"", show::text}};
constexpr TraceField kFileHandle{"FileHandle", show::pointer};
constexpr TraceFields kOpened{{"*FileHandle", show::pointer}};
constexpr TraceFields kListed{{"*FileList", show::pointer}, {"", show::decimal, " (", " files)"}};
constexpr TraceField kFileList{"FileList", show::pointer};
constexpr TraceFields kEnvironmentExecuteArguments{
    {"ParentImageHandle", show::handle}, {"CommandLine", show::string}, {"DebugOutput", show::decimal}};

}  // namespace shell_rows

// Execute is the Shell instance's here; each instance's table gets its own (ShellServices.cpp).
// clang-format off
inline constexpr auto kShellServices = [] {
  using namespace shell_rows;
  return fw::serviceTable<ShellProtocol>("Shell", {
    {HOST_SERVICE(ShellProtocol, Execute, shellExecute<ShellInstance::Shell>),
     {{"ParentImageHandle", show::pointer}, {"*ParentImageHandle", show::handle, " (", ")"},
      {"CommandLine", show::string}, {"Environment", show::pointer}, {"StatusCode", show::pointer}},
     {{"*StatusCode", show::status}, {"", show::text}}},
    // A NULL Name lists every name: the result is how many.
    {HOST_VALUE_SERVICE(ShellProtocol, GetEnv, getEnv), {{"Name", show::string}},
     {{"", show::string}, {"Names", show::decimal}}},
    {HOST_SERVICE(ShellProtocol, SetEnv, setEnv),
     {{"Name", show::string}, {"Value", show::string}, {"Volatile", show::decimal}}},
    {HOST_VALUE_SERVICE(ShellProtocol, GetAlias, getAlias), {{"Alias", show::string}, {"Volatile", show::pointer}},
     kText},
    {HOST_SERVICE(ShellProtocol, SetAlias, setAlias),
     {{"Command", show::string}, {"Alias", show::string}, {"Replace", show::decimal}, {"Volatile", show::decimal}}},
    {HOST_SERVICE(ShellProtocol, GetHelpText, getHelpText),
     {{"Command", show::string}, {"Sections", show::string}, {"HelpText", show::pointer}},
     {{"*HelpText", show::pointer}}},
    {HOST_VALUE_SERVICE(ShellProtocol, GetDevicePathFromMap, getDevicePathFromMap), {{"Mapping", show::string}},
     kPointer},
    {HOST_VALUE_SERVICE(ShellProtocol, GetMapFromDevicePath, getMapFromDevicePath),
     {{"DevicePath", show::pointer}}, {{"", show::string}, {"*DevicePath", show::pointer}}},
    {HOST_VALUE_SERVICE(ShellProtocol, GetDevicePathFromFilePath, getDevicePathFromFilePath),
     {{"Path", show::string}}, kPointer},
    {HOST_VALUE_SERVICE(ShellProtocol, GetFilePathFromDevicePath, getFilePathFromDevicePath),
     {{"Path", show::pointer}}, kText},
    {HOST_UNPROVIDED(ShellProtocol, SetMap)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetCurDir, getCurDir), {{"FileSystemMapping", show::string}}, kText},
    {HOST_SERVICE(ShellProtocol, SetCurDir, setCurDir), {{"FileSystem", show::string}, {"Dir", show::string}}},
    {HOST_SERVICE(ShellProtocol, OpenFileList, openFileList),
     {{"Path", show::string}, {"OpenMode", show::hex}, kFileList}, kListed},
    {HOST_SERVICE(ShellProtocol, FreeFileList, freeFileList), {kFileList}},
    {HOST_SERVICE(ShellProtocol, RemoveDupInFileList, removeDupInFileList), {kFileList}, kListed},
    {HOST_VALUE_SERVICE(ShellProtocol, BatchIsActive, batchIsActive), {}, kTruth},
    {HOST_VALUE_SERVICE(ShellProtocol, IsRootShell, isRootShell), {}, kTruth},
    {HOST_VALUE_SERVICE(ShellProtocol, EnablePageBreak, enablePageBreak)},
    {HOST_VALUE_SERVICE(ShellProtocol, DisablePageBreak, disablePageBreak)},
    {HOST_VALUE_SERVICE(ShellProtocol, GetPageBreak, getPageBreak), {}, kTruth},
    {HOST_SERVICE(ShellProtocol, GetDeviceName, getDeviceName),
     {{"DeviceHandle", show::handle}, {"Flags", show::hex}, {"Language", show::pointer},
      {"BestDeviceName", show::pointer}},
     {{"*BestDeviceName", show::string}}},
    {HOST_VALUE_SERVICE(ShellProtocol, GetFileInfo, getFileInfo), {kFileHandle}, kPointer},
    {HOST_SERVICE(ShellProtocol, SetFileInfo, setFileInfo), {kFileHandle, {"FileInfo", show::pointer}}},
    {HOST_SERVICE(ShellProtocol, OpenFileByName, openFileByName),
     {{"FileName", show::string}, kFileHandle, {"OpenMode", show::hex}}, kOpened},
    {HOST_SERVICE(ShellProtocol, CloseFile, closeFile), {kFileHandle}},
    {HOST_SERVICE(ShellProtocol, CreateFile, createFile),
     {{"FileName", show::string}, {"FileAttribs", show::hex}, kFileHandle}, kOpened},
    // The members that take a handle pass the call to the file's own protocol, which traces it too.
    {HOST_SERVICE(ShellProtocol, ReadFile, readFile), {kFileHandle}},
    {HOST_SERVICE(ShellProtocol, WriteFile, writeFile), {kFileHandle}},
    {HOST_SERVICE(ShellProtocol, DeleteFile, deleteFile), {kFileHandle}},
    {HOST_SERVICE(ShellProtocol, DeleteFileByName, deleteFileByName), {{"FileName", show::string}}},
    {HOST_SERVICE(ShellProtocol, GetFilePosition, getFilePosition), {kFileHandle}},
    {HOST_SERVICE(ShellProtocol, SetFilePosition, setFilePosition), {kFileHandle, {"Position", show::hex}}},
    {HOST_SERVICE(ShellProtocol, FlushFile, flushFile), {kFileHandle}},
    {HOST_SERVICE(ShellProtocol, FindFiles, findFiles), {{"FilePattern", show::string}, kFileList}, kListed},
    {HOST_SERVICE(ShellProtocol, FindFilesInDir, findFilesInDir), {{"FileDirHandle", show::pointer}, kFileList},
     kListed},
    {HOST_SERVICE(ShellProtocol, GetFileSize, getFileSize), {kFileHandle, {"Size", show::pointer}},
     {{"*Size", show::decimal}}},
    {HOST_SERVICE(ShellProtocol, OpenRoot, openRoot), {{"DevicePath", show::pointer}, kFileHandle}, kOpened},
    {HOST_SERVICE(ShellProtocol, OpenRootByHandle, openRootByHandle), {{"DeviceHandle", show::handle}, kFileHandle},
     kOpened},
    {HOST_SERVICE(ShellProtocol, RegisterGuidName, registerGuidName),
     {{"Guid", show::guid}, {"GuidName", show::string}}},
    {HOST_SERVICE(ShellProtocol, GetGuidName, getGuidName), {{"Guid", show::guid}, {"GuidName", show::pointer}},
     {{"*GuidName", show::string}}},
    {HOST_SERVICE(ShellProtocol, GetGuidFromName, getGuidFromName),
     {{"GuidName", show::string}, {"Guid", show::pointer}}, {{"*Guid", show::guid}}},
    {HOST_VALUE_SERVICE(ShellProtocol, GetEnvEx, getEnvEx), {{"Name", show::string}, {"Attributes", show::pointer}},
     {{"", show::string}, {"*Attributes", show::hex}}},
  });
}();
// clang-format on
// ExecutionBreak, MajorVersion and MinorVersion are data, not services.
static_assert(kShellServices.rows.size() * sizeof(void*) + sizeof(EFI_EVENT) + 2 * sizeof(UINT32) ==
                  sizeof(EFI_SHELL_PROTOCOL),
              "every EFI_SHELL_PROTOCOL service is listed");
static_assert(fw::coversSlots(std::span(kShellServices.rows).first<39>(), 0,
                              offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak)) &&
                  fw::coversSlots(std::span(kShellServices.rows).last<4>(),
                                  offsetof(EFI_SHELL_PROTOCOL, RegisterGuidName), sizeof(EFI_SHELL_PROTOCOL)),
              "EFI_SHELL_PROTOCOL services are listed once, in table order");

// clang-format off
inline constexpr auto kEnvironmentServices = [] {
  using namespace shell_rows;
  return fw::serviceTable<Environment1x>("ShellEnvironment2", {
    {HOST_SERVICE(Environment1x, Execute, environmentExecute<ShellInstance::Shell>), kEnvironmentExecuteArguments,
     kNote},
    {HOST_VALUE_SERVICE(Environment1x, GetEnv, getEnv1x), {{"Name", show::string}}, kText},
    {HOST_UNGUARDED_VALUE_SERVICE(Environment1x, GetMap, getMap1x), {{"Name", show::string}}, kPointer},
    {HOST_UNPROVIDED(Environment1x, AddCmd)},
    {HOST_VALUE_UNPROVIDED(Environment1x, AddProt)},
    {HOST_VALUE_SERVICE(Environment1x, GetProt, getProt1x), {{"Protocol", show::guid}, {"GenId", show::decimal}},
     kText},
    {HOST_VALUE_SERVICE(Environment1x, CurDir, curDir1x), {{"DeviceName", show::string}}, kText},
    {HOST_UNGUARDED_SERVICE(Environment1x, FileMetaArg, fileMetaArg1x),
     {{"Arg", show::string}, {"ListHead", show::pointer}}, {{"", show::decimal, "", " files"}}},
    {HOST_UNGUARDED_SERVICE(Environment1x, FreeFileList, freeFileList1x), {{"ListHead", show::pointer}}},
    {HOST_UNPROVIDED(Environment1x, NewShell)},
    {HOST_VALUE_SERVICE(Environment1x, BatchIsActive, batchIsActive1x), {}, kTruth},
    {HOST_VALUE_UNPROVIDED(Environment1x, FreeResources)},
  });
}();
// clang-format on
static_assert(fw::coversSlots(kEnvironmentServices.rows, 0, offsetof(EFI_SHELL_ENVIRONMENT2, SESGuid)),
              "EFI_SHELL_ENVIRONMENT2 services are listed once, in table order");

// The record of one shell member's call: ShellCall<"SetEnv"> call(name, value, isVolatile).
template <fw::MemberName Member>
using ShellCall = fw::TracedCall<kShellServices, kShellServices.index(Member.view())>;
template <fw::MemberName Member>
using EnvironmentCall = fw::TracedCall<kEnvironmentServices, kEnvironmentServices.index(Member.view())>;

// Execute has no This: each instance gets a member of its own, which tells the shell which one was called.
void bindShellProtocol(EFI_SHELL_PROTOCOL& protocol, ShellInstance instance);
void bindEnvironment(EFI_SHELL_ENVIRONMENT2& environment, ShellInstance instance);
// Not the real 1.x shell: its Execute is recorded and refused.
void bindForeignEnvironment(EFI_SHELL_ENVIRONMENT2& environment, const EFI_GUID& sesGuid);
// Which members of a bound table are services and which are stubs, in table order.
std::vector<fw::SlotState> slotStates(const EFI_SHELL_PROTOCOL& protocol);
std::vector<fw::SlotState> slotStates(const EFI_SHELL_ENVIRONMENT2& environment);
// What the rows of each table say (Firmware/ServiceTable.h).
fw::ServiceListing shellServiceListing();
fw::ServiceListing environmentServiceListing();

}  // namespace host::shell

#endif
