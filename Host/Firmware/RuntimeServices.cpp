// The runtime services: variables, time and ResetSystem are emulated, every
// other slot is a loud stub, so an image that reaches for them fails visibly.
#include "Firmware/LoudStub.h"
#include "Firmware/Services.h"

namespace host::fw {
namespace {

// The name and the offset come from one token, so a row cannot name one member and patch another.
// GetTime gives "RuntimeServices.GetTime" and that member's offset.
#define HOST_RUNTIME_SLOT(member) Slot{"RuntimeServices." #member, offsetof(EFI_RUNTIME_SERVICES, member)}
// ResetSystem returns VOID, not EFI_STATUS, so its row carries Returns::Value.
#define HOST_RUNTIME_VALUE_SLOT(member) \
  Slot{"RuntimeServices." #member, offsetof(EFI_RUNTIME_SERVICES, member), Returns::Value}
inline constexpr std::array kRuntimeSlots = {
    HOST_RUNTIME_SLOT(GetTime),
    HOST_RUNTIME_SLOT(SetTime),
    HOST_RUNTIME_SLOT(GetWakeupTime),
    HOST_RUNTIME_SLOT(SetWakeupTime),
    HOST_RUNTIME_SLOT(SetVirtualAddressMap),
    HOST_RUNTIME_SLOT(ConvertPointer),
    HOST_RUNTIME_SLOT(GetVariable),
    HOST_RUNTIME_SLOT(GetNextVariableName),
    HOST_RUNTIME_SLOT(SetVariable),
    HOST_RUNTIME_SLOT(GetNextHighMonotonicCount),
    HOST_RUNTIME_VALUE_SLOT(ResetSystem),
    HOST_RUNTIME_SLOT(UpdateCapsule),
    HOST_RUNTIME_SLOT(QueryCapsuleCapabilities),
    HOST_RUNTIME_SLOT(QueryVariableInfo),
};
#undef HOST_RUNTIME_SLOT
#undef HOST_RUNTIME_VALUE_SLOT
// The range starts after the table header, which holds no functions, and runs to the table's end.
// A row dropped or moved stops the build.
static_assert(coversSlots(kRuntimeSlots, sizeof(EFI_TABLE_HEADER), sizeof(EFI_RUNTIME_SERVICES)),
              "every runtime service slot is listed once, in table order");

}  // namespace

std::vector<SlotState> slotStates(const EFI_RUNTIME_SERVICES& table) { return slotStatesOf<kRuntimeSlots>(table); }

void bindRuntimeServices(EFI_RUNTIME_SERVICES& table) {
  // Stubs go in first because they cover the listed slots, ResetSystem included. Filling after the
  // binds would put stubs over the working services.
  fillWithLoudStubs<kRuntimeSlots>(table);
  bindVariableServices(table);
  table.ResetSystem = resetSystem;
}

}  // namespace host::fw
