#include "Firmware/BootServicesGone.h"

#include "Active.h"
#include "Firmware/BootServices.h"
#include "Firmware/Firmware.h"
#include "Firmware/GraphicsServices.h"
#include "Isolation/Containment.h"
#include "Support/Describe.h"

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

#include <cstdint>

namespace host::fw {
namespace {

using Out = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
using In = EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
using InEx = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

// The consoles' members by the names the trace gives them; their events are no slots.
// clang-format off
#define HOST_TEXT_OUTPUT_SLOTS(name) serviceTable<Out>(name, { \
    {HOST_UNPROVIDED(Out, Reset)},                             \
    {HOST_UNPROVIDED(Out, OutputString)},                      \
    {HOST_UNPROVIDED(Out, TestString)},                        \
    {HOST_UNPROVIDED(Out, QueryMode)},                         \
    {HOST_UNPROVIDED(Out, SetMode)},                           \
    {HOST_UNPROVIDED(Out, SetAttribute)},                      \
    {HOST_UNPROVIDED(Out, ClearScreen)},                       \
    {HOST_UNPROVIDED(Out, SetCursorPosition)},                 \
    {HOST_UNPROVIDED(Out, EnableCursor)},                      \
})
constexpr auto kConOutSlots = HOST_TEXT_OUTPUT_SLOTS("ConOut");
constexpr auto kStdErrSlots = HOST_TEXT_OUTPUT_SLOTS("StdErr");
#undef HOST_TEXT_OUTPUT_SLOTS
constexpr auto kConInSlots = serviceTable<In>("ConIn", {
    {HOST_UNPROVIDED(In, Reset)},
    {HOST_UNPROVIDED(In, ReadKeyStroke)},
});
constexpr auto kConInExSlots = serviceTable<InEx>("ConInEx", {
    {HOST_UNPROVIDED(InEx, Reset)},
    {HOST_UNPROVIDED(InEx, ReadKeyStrokeEx)},
    {HOST_UNPROVIDED(InEx, SetState)},
    {HOST_UNPROVIDED(InEx, RegisterKeyNotify)},
    {HOST_UNPROVIDED(InEx, UnregisterKeyNotify)},
});
// clang-format on

}  // namespace

void calledAfterExit(std::string_view service, const void* caller) {
  // Said where the image's end is reported, as a fault is: "grub.efi called BootServices.AllocatePool at ...".
  const std::string where = isolation::whereIs(reinterpret_cast<std::uintptr_t>(caller));
  activeFirmware().images().endAll(
      EFI_ABORTED,
      concat({"called ", service, " at ", where, " after ExitBootServices: boot services are gone, the run ends"}));
}

void goneBootServices(EFI_BOOT_SERVICES& table) { fillWithGoneStubs<kBootServices>(table); }

void goneConsoles(Consoles& consoles) {
  if (Out* conOut = consoles.conOut()) fillWithGoneStubs<kConOutSlots>(*conOut);
  fillWithGoneStubs<kStdErrSlots>(*consoles.stdErr());
  if (In* conIn = consoles.conIn()) fillWithGoneStubs<kConInSlots>(*conIn);
  if (InEx* conInEx = consoles.conInEx()) fillWithGoneStubs<kConInExSlots>(*conInEx);
}

}  // namespace host::fw
