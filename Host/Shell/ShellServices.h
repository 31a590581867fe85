// The EFIAPI tables of the shell protocols: Execute and the groups of members
// (ShellMembers.h); the few left are loud stubs.
#ifndef HOST_SHELL_SHELL_SERVICES_H_
#define HOST_SHELL_SHELL_SERVICES_H_

#include "Firmware/LoudStub.h"
#include "Shell/Records.h"

#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/Shell.h>

#include <vector>

namespace host::shell {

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
