// EFI_GRAPHICS_OUTPUT_PROTOCOL as UEFI 2.x defines it, each call traced with
// its arguments. The screen the members act on is the running firmware's,
// whatever This image code passes: there is one.
#include "Firmware/GraphicsServices.h"

#include "Active.h"
#include "Firmware/BootServiceGroups.h"
#include "Firmware/BootServicesGone.h"
#include "Firmware/Firmware.h"
#include "Firmware/TracedCall.h"

#include <cstring>

namespace host::fw {
namespace {

constexpr TraceField kThis{"This", show::pointer};

EFI_STATUS EFIAPI graphicsQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 modeNumber, UINTN* sizeOfInfo,
                                    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
EFI_STATUS EFIAPI graphicsSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 modeNumber);
EFI_STATUS EFIAPI graphicsBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bltBuffer,
                              EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                              UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);

using Gop = EFI_GRAPHICS_OUTPUT_PROTOCOL;
// clang-format off
constexpr auto kGraphicsServices = serviceTable<Gop>("GraphicsOutput", {
    {HOST_SERVICE(Gop, QueryMode, graphicsQueryMode),
     {kThis, {"ModeNumber", show::decimal}, {"SizeOfInfo", show::pointer}, {"Info", show::pointer}},
     {{"*SizeOfInfo", show::decimal}, {"*Info", show::pointer}}},
    {HOST_SERVICE(Gop, SetMode, graphicsSetMode), {kThis, {"ModeNumber", show::decimal}}},
    {HOST_SERVICE(Gop, Blt, graphicsBlt),
     {kThis, {"BltBuffer", show::pointer}, {"BltOperation", show::decimal}, {"SourceX", show::decimal},
      {"SourceY", show::decimal}, {"DestinationX", show::decimal}, {"DestinationY", show::decimal},
      {"Width", show::decimal}, {"Height", show::decimal}, {"Delta", show::decimal}}},
});
// clang-format on
static_assert(coversSlots(kGraphicsServices.rows, offsetof(Gop, QueryMode), offsetof(Gop, Mode)),
              "every EFI_GRAPHICS_OUTPUT_PROTOCOL member is listed once, in table order");

// The member's name is a template argument, so its row is found at compile time and by name:
// reordering the table cannot make a call trace under another member's row.
template <MemberName Member>
using GraphicsCall = TracedCall<kGraphicsServices, kGraphicsServices.index(Member.view())>;

// Dereferences without a check, so the members below may run only while the active firmware has a
// graphics screen.
Graphics& screen() { return *activeFirmware().graphics(); }

EFI_STATUS EFIAPI graphicsQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 modeNumber, UINTN* sizeOfInfo,
                                    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  const GraphicsCall<"QueryMode"> call(self, modeNumber, sizeOfInfo, info);
  // Mode numbers start at zero, so with three modes 2 is the last one accepted and 3 is refused.
  // The check comes before the allocation, so a refused call leaves nothing to free.
  if (!sizeOfInfo || !info || modeNumber >= screen().modes().size()) return call.returns(EFI_INVALID_PARAMETER);
  // The caller's to free, as pool memory it allocated.
  VOID* buffer = nullptr;
  // The block is taken before either output is written: when the pool refuses, *sizeOfInfo and
  // *info keep what the caller had in them.
  const EFI_STATUS status = activeFirmware().pool().allocate(EfiBootServicesData, sizeof **info, &buffer);
  if (status != EFI_SUCCESS) return call.returns(status);
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION information = screen().information(modeNumber);
  // The caller gets its own copy of the description, which it may change or free without touching
  // the screen's.
  std::memcpy(buffer, &information, sizeof information);
  *sizeOfInfo = sizeof information;
  *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer);
  // The two values after the status fill the row's result fields, *SizeOfInfo and *Info; the
  // failures above give the status alone.
  return call.returns(EFI_SUCCESS, *sizeOfInfo, *info);
}

EFI_STATUS EFIAPI graphicsSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 modeNumber) {
  const GraphicsCall<"SetMode"> call(self, modeNumber);
  // The mode number is not checked here: the screen judges it, and its status is what the caller
  // gets.
  return call.returns(screen().setMode(modeNumber));
}

EFI_STATUS EFIAPI graphicsBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bltBuffer,
                              EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                              UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta) {
  // Image code may pass any value: it is read raw, never as the enum.
  const UINT32 rawOperation = rawValue(operation);
  const GraphicsCall<"Blt"> call(self, bltBuffer, rawOperation, sourceX, sourceY, destinationX, destinationY, width,
                                 height, delta);
  // No argument is checked or adjusted here, so a zero delta, an empty rectangle or an unknown
  // operation reaches the screen as given.
  return call.returns(
      screen().blt(bltBuffer, rawOperation, sourceX, sourceY, destinationX, destinationY, width, height, delta));
}

}  // namespace

// The assertion above holds the table's rows to the slots from QueryMode up to Mode. Mode itself
// is data and has no row.
void bindGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL& protocol) { bindTable<kGraphicsServices>(protocol); }

// Works from the same table as the binding, so a member added there is covered here too.
void goneGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL& protocol) { fillWithGoneStubs<kGraphicsServices>(protocol); }

std::vector<SlotState> slotStates(const EFI_GRAPHICS_OUTPUT_PROTOCOL& protocol) {
  return slotStatesOf<kGraphicsServices>(protocol);
}

ServiceListing graphicsOutputListing() { return listingOf<kGraphicsServices>(); }

}  // namespace host::fw
