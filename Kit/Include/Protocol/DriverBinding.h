// EFI_DRIVER_BINDING_PROTOCOL: how a driver tells ConnectController which
// controllers it can manage, and starts and stops managing them.
#ifndef KIT_PROTOCOL_DRIVER_BINDING_H_
#define KIT_PROTOCOL_DRIVER_BINDING_H_

#include <Protocol/DevicePath.h>
#include <Uefi/UefiBaseType.h>

// Describes the table a driver installs so that the firmware can offer it controllers. Supported
// is asked first and Start follows on a controller it accepts; Stop undoes Start. All three take
// the table as This, so one set of functions can serve several bindings.
#define EFI_DRIVER_BINDING_PROTOCOL_GUID \
  {0x18A031AB, 0xB443, 0x4D1A, {0xA5, 0xC0, 0x0C, 0x09, 0x26, 0x1E, 0x9F, 0x71}}

typedef struct _EFI_DRIVER_BINDING_PROTOCOL EFI_DRIVER_BINDING_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_SUPPORTED)(IN EFI_DRIVER_BINDING_PROTOCOL *This,
                                                         IN EFI_HANDLE ControllerHandle,
                                                         IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_START)(IN EFI_DRIVER_BINDING_PROTOCOL *This,
                                                     IN EFI_HANDLE ControllerHandle,
                                                     IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
// With NumberOfChildren zero the driver is to let go of the controller itself; otherwise only of
// the children listed in ChildHandleBuffer.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_STOP)(IN EFI_DRIVER_BINDING_PROTOCOL *This,
                                                    IN EFI_HANDLE ControllerHandle, IN UINTN NumberOfChildren,
                                                    IN EFI_HANDLE *ChildHandleBuffer);

struct _EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};

// On X64 four bytes of padding follow Version so that ImageHandle lands on 32, giving 48. On IA32
// six 4-byte members pack into 24.
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == (sizeof(VOID *) == 8 ? 48 : 24),
              "EFI_DRIVER_BINDING_PROTOCOL layout");

inline EFI_GUID gEfiDriverBindingProtocolGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;

#endif
