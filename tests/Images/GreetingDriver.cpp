// A boot-service driver for the tests: its entry installs a driver binding on
// its own handle and an Unload function, and returns, staying loaded. The
// binding supports any controller with a simple file system; Start opens it
// BY_DRIVER and installs the greeting protocol beside it; Stop takes both
// back. Unload is refused while the driver still manages a controller.
#include "Greeting.h"

#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

EFI_BOOT_SERVICES* gBoot = nullptr;
EFI_HANDLE gImage = nullptr;
EFI_HANDLE gManaged = nullptr;  // the one controller it has started on

const CHAR16* EFIAPI GreetingText(GREETING_PROTOCOL*) { return u"hello from the greeting driver"; }

GREETING_PROTOCOL gGreeting = {1, GreetingText};

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL*) {
  if (gManaged) return EFI_ALREADY_STARTED;
  VOID* FileSystem = nullptr;
  return gBoot->OpenProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, &FileSystem, This->DriverBindingHandle,
                             Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL*) {
  VOID* FileSystem = nullptr;
  EFI_STATUS Status = gBoot->OpenProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, &FileSystem,
                                          This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status;
  Status = gBoot->InstallProtocolInterface(&Controller, &gGreetingProtocolGuid, EFI_NATIVE_INTERFACE, &gGreeting);
  if (EFI_ERROR(Status)) {
    gBoot->CloseProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, This->DriverBindingHandle, Controller);
    return Status;
  }
  gManaged = Controller;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE Controller, UINTN, EFI_HANDLE*) {
  if (Controller != gManaged) return EFI_DEVICE_ERROR;
  EFI_STATUS Status = gBoot->UninstallProtocolInterface(Controller, &gGreetingProtocolGuid, &gGreeting);
  if (EFI_ERROR(Status)) return Status;
  gBoot->CloseProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, This->DriverBindingHandle, Controller);
  gManaged = nullptr;
  return EFI_SUCCESS;
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  if (gManaged) return EFI_ACCESS_DENIED;
  return gBoot->UninstallProtocolInterface(ImageHandle, &gEfiDriverBindingProtocolGuid, &gBinding);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DriverMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  gBoot = SystemTable->BootServices;
  gImage = ImageHandle;
  EFI_LOADED_IMAGE_PROTOCOL* Loaded = nullptr;
  EFI_STATUS Status = gBoot->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID**)&Loaded);
  if (EFI_ERROR(Status)) return Status;
  Loaded->Unload = Unload;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  return gBoot->InstallProtocolInterface(&gBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &gBinding);
}
