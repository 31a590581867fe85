// The EFIAPI tables of the shell protocols: Execute and the groups of members (ShellMembers.h); the few left are loud stubs.
#ifndef HOST_SHELL_SHELL_SERVICES_H_
#define HOST_SHELL_SHELL_SERVICES_H_

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/Shell.h>

namespace host::shell {

void bindShellProtocol(EFI_SHELL_PROTOCOL& protocol);
// A foreign instance is not the real 1.x shell: its Execute is recorded and refused.
void bindEnvironment(EFI_SHELL_ENVIRONMENT2& environment, const EFI_GUID& sesGuid, bool foreign);

}  // namespace host::shell

#endif
