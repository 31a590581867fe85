// Binds each group of shell members into the protocol tables; a group's
// functions live in a file of their own.
#ifndef HOST_SHELL_SHELL_MEMBERS_H_
#define HOST_SHELL_SHELL_MEMBERS_H_

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/Shell.h>

namespace host::shell {

// GetEnv, SetEnv, GetEnvEx, aliases, the current directory, page break,
// BatchIsActive, IsRootShell, GetHelpText, GetDeviceName and GUID names.
void bindEnvironmentMembers(EFI_SHELL_PROTOCOL& protocol);
// The EFI Shell 1.x GetEnv, CurDir, BatchIsActive and GetProt.
void bindEnvironment1xMembers(EFI_SHELL_ENVIRONMENT2& environment);
// Files by name and by handle: open, create, read, write, position, details, delete, roots.
void bindFileMembers(EFI_SHELL_PROTOCOL& protocol);
// FindFiles, FindFilesInDir, OpenFileList, FreeFileList, RemoveDupInFileList;
// and the EFI Shell 1.x FileMetaArg and FreeFileList.
void bindFileListMembers(EFI_SHELL_PROTOCOL& protocol);
void bindFileList1xMembers(EFI_SHELL_ENVIRONMENT2& environment);
// Mappings, device paths and file paths; and the EFI Shell 1.x GetMap.
void bindMappingMembers(EFI_SHELL_PROTOCOL& protocol);
void bindMapping1xMembers(EFI_SHELL_ENVIRONMENT2& environment);

}  // namespace host::shell

#endif
